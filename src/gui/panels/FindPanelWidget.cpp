/*
 * Builds the form of the line search, hands its entries on as a FindPanel, and works on the
 * results once they are in the box. The results are plain text, so what the user does with one of
 * them starts from the line clicked: a double-click or the context menu gives a point, entryAt()
 * finds the line there, and parseEntry() turns it back into a path and the line found. Opening and
 * copying use that pair, while saving takes the text of the whole box.
 */
#include "gui/panels/FindPanelWidget.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "gui/SaveFile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QVBoxLayout>

namespace lindquay {

FindPanelWidget::FindPanelWidget(Dialogs& dialogs, QWidget* parent) : CommandPanel(parent), dialogs_(dialogs)
{
    auto* layout = new QVBoxLayout(this);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(label("查找关键字：", "Label12", this));
    keyEdit_ = named(new QLineEdit(this), objectNameOf(Entry::SearchKey));
    keyEdit_->setMinimumWidth(kKeyBoxMinimumWidth);
    r1->addWidget(keyEdit_, 1);
    r1->addWidget(label("出现", "Label14", this));
    countEdit_ = named(new QLineEdit(QStringLiteral("1"), this), objectNameOf(Entry::SearchCount));
    countEdit_->setFixedWidth(70);
    r1->addWidget(countEdit_);
    r1->addWidget(label("次的行", "Label15", this));
    layout->addLayout(r1);
    // How the key is read, under it: the key box keeps the width there is.
    auto* r2 = new QHBoxLayout;
    // The space is as wide as the row's first widget, the key's label, so the boxes start under
    // the key box. A widget put before that label in r1 would shift them.
    r2->addSpacing(r1->itemAt(0)->widget()->sizeHint().width());
    ignoreCaseBox_ =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkTxtCompare"));
    r2->addWidget(ignoreCaseBox_);
    regexBox_ = regexBox(QStringLiteral("ChkSearchRegex"), this);
    r2->addWidget(regexBox_);
    r2->addStretch(1);
    layout->addLayout(r2);
    // What the result lists: every line found (by default), the files alone, or each file's count.
    auto* r3 = new QHBoxLayout;
    r3->addSpacing(r1->itemAt(0)->widget()->sizeHint().width());
    filesOnlyBox_ =
        named(new QCheckBox(QStringLiteral("只列出文件名"), this), QStringLiteral("ChkSearchFilesOnly"));
    r3->addWidget(filesOnlyBox_);
    countLinesBox_ =
        named(new QCheckBox(QStringLiteral("只统计行数"), this), QStringLiteral("ChkSearchCountLines"));
    r3->addWidget(countLinesBox_);
    contextBox_ =
        named(new QCheckBox(QStringLiteral("显示上下文"), this), QStringLiteral("ChkSearchContext"));
    r3->addWidget(contextBox_);
    contextEdit_ = named(new QLineEdit(QStringLiteral("2"), this), objectNameOf(Entry::ContextLines));
    contextEdit_->setFixedWidth(60);
    r3->addWidget(contextEdit_);
    r3->addWidget(label("行", "LabelSearchContext", this));
    r3->addStretch(1);
    layout->addLayout(r3);
    layout->addWidget(label("查找结果：", "Label13", this));
    resultBox_ = named(new QPlainTextEdit(this), objectNameOf(Entry::SearchResult));
    resultBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    resultBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(resultBox_, 1);
    // The job fills the box; the user reads, selects and copies.
    resultBox_->setReadOnly(true);
    // Must follow setReadOnly(), which sets the interaction flags itself and would leave out
    // selecting by keyboard.
    resultBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultBox_->setContextMenuPolicy(Qt::CustomContextMenu);
    // In a scroll area the mouse events go to the viewport, so a filter on the box itself would
    // not see the double-click.
    resultBox_->viewport()->installEventFilter(this);
    connect(resultBox_, &QWidget::customContextMenuRequested, this, &FindPanelWidget::showResultMenu);

    keyEdit_->setToolTip(QStringLiteral("要查找的文字，前后的空格也算在内"));
    countEdit_->setToolTip(QStringLiteral("关键字在一行中至少出现几次，这一行才列出（至少为 1）"));
    filesOnlyBox_->setToolTip(
        QStringLiteral("只列出含有找到的行的文件，每个文件一次，按列表顺序（与 grep -l 相同）"));
    countLinesBox_->setToolTip(QStringLiteral(
        "每个文件只列出找到的行数：“文件：路径 找到N行”，没有找到的文件为 0 行（与 grep -c 相同）"));
    contextBox_->setToolTip(QStringLiteral(
        "每个找到的行前后各多列出几行：找到的行为“第N行找到：”，前后的行为“第N行：”；不相连的几组之间以一行"
        "“--”隔开（与 grep -C 相同）"));
    contextEdit_->setToolTip(QStringLiteral("找到的行前后各列出几行（0 至 9999）"));
    resultBox_->setToolTip(QStringLiteral(
        "找到的行：文件、行号和行的内容；双击一行用桌面的文本编辑器打开它的文件，右键可复制或保存结果"));

    // One filter serves both number boxes; the panel is its parent and deletes it.
    auto* digits = new DigitFilter(this);
    digits->install(countEdit_);
    digits->install(contextEdit_);
}

// Tries the forms from the most definite to the least: a name without the lead, then a count, then
// a found or surrounding line. "文件：/a.txt 第12行找到：foo" gives the path "/a.txt" and the line "foo";
// a name alone or a count gives an empty line. The "--" between groups has no lead and names no
// file as a rule, so it gives nullopt. The file system is asked on each call, so the answer can
// change when files are moved or deleted.
std::optional<FindPanelWidget::ResultEntry> FindPanelWidget::parseEntry(const QString& text)
{
    // The path is cut at the first " 第N行找到：" (or " 第N行：") whose file exists, so a path holding such
    // words still reads.
    static const QRegularExpression marker(QStringLiteral(" 第\\d+行(?:找到)?："));
    // Anchored at the end, because a count is the last thing on its line.
    static const QRegularExpression count(QStringLiteral(" 找到\\d+行$"));
    const QString lead = QStringLiteral("文件：");
    if (!text.startsWith(lead)) {
        // A name alone (只列出文件名).
        if (!text.isEmpty() && QFileInfo(text).isFile())
            return ResultEntry{text, QString()};
        return std::nullopt;
    }
    // The file must exist before the text counts as a count, since a found line may end in the
    // same words. In "文件：/a 第2行找到：共 找到3行" the path would be "/a 第2行找到：共"; with no such file, the
    // search for markers below goes on and finds "/a".
    if (const QRegularExpressionMatch m = count.match(text); m.hasMatch()) {
        // The lead is 3 characters long, so in "文件：/a.txt 找到3行" the match starts at 9 and the path
        // is the 6 characters from 3.
        const QString path = text.mid(lead.size(), m.capturedStart() - lead.size());
        if (QFileInfo::exists(path))
            return ResultEntry{path, QString()};
    }
    // Kept for the case that no candidate exists, such as a file deleted since the search: the
    // shortest path is then returned, and opening it can report the failure. Without a marker it
    // stays nullopt.
    std::optional<ResultEntry> first;
    for (auto it = marker.globalMatch(text, lead.size()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The line runs from the end of the marker to the end of the text, so further markers
        // inside it stay part of it.
        ResultEntry entry{text.mid(lead.size(), m.capturedStart() - lead.size()), text.mid(m.capturedEnd())};
        if (QFileInfo::exists(entry.path))
            return entry;
        if (!first)
            first = entry;
    }
    return first;
}

// The point is in the viewport's coordinates, as both callers have it. The cursor goes to the
// nearest text position, so a point below the last line means that last line. Each entry is one
// text block.
std::optional<FindPanelWidget::ResultEntry> FindPanelWidget::entryAt(const QPoint& pos) const
{
    return parseEntry(resultBox_->cursorForPosition(pos).block().text());
}

void FindPanelWidget::openResultFile(const ResultEntry& entry)
{
    if (!dialogs_.openInDesktop(entry.path))
        dialogs_.message(window(),
                         QStringLiteral("无法打开文件“%1”：桌面没有可以打开它的程序").arg(entry.path),
                         QMessageBox::Warning);
}

// Returning true for a double-click on an entry keeps the box from also selecting the word under
// the mouse. On a line that is no entry the event goes on, and the word is selected as usual.
bool FindPanelWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == resultBox_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (const auto entry = entryAt(click->position().toPoint())) {
            openResultFile(*entry);
            return true;
        }
    }
    return CommandPanel::eventFilter(watched, event);
}

// The entry is read once, when the menu opens, and the actions work on copies of it. They stay
// right even if the text of the box changes while the menu is up.
void FindPanelWidget::showResultMenu(const QPoint& pos)
{
    // The caller owns this menu. popup() below returns at once, so it cannot be deleted here and
    // deletes itself on closing instead.
    QMenu* menu = resultBox_->createStandardContextMenu(pos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    const std::optional<ResultEntry> entry = entryAt(pos);
    QAction* open = menu->addAction(QStringLiteral("打开文件"));
    open->setObjectName(QStringLiteral("mnuOpenResultFile"));
    QAction* copyLine = menu->addAction(QStringLiteral("复制这一行"));
    copyLine->setObjectName(QStringLiteral("mnuCopyResultLine"));
    QAction* copyPath = menu->addAction(QStringLiteral("复制文件路径"));
    copyPath->setObjectName(QStringLiteral("mnuCopyResultPath"));
    // Without an entry the three actions are shown but disabled, and they are left unconnected
    // below.
    for (QAction* a : {open, copyLine, copyPath})
        a->setEnabled(entry.has_value());
    if (entry) {
        connect(open, &QAction::triggered, this, [this, e = *entry] { openResultFile(e); });
        connect(copyLine, &QAction::triggered, this,
                [line = entry->line] { QGuiApplication::clipboard()->setText(line); });
        connect(copyPath, &QAction::triggered, this,
                [path = entry->path] { QGuiApplication::clipboard()->setText(path); });
    }
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("保存结果…"), this, &FindPanelWidget::saveResults);
    save->setObjectName(QStringLiteral("mnuSaveResults"));
    save->setEnabled(!resultBox_->document()->isEmpty());
    // The request's point is relative to the viewport, not to the box with its frame, so the
    // viewport maps it.
    menu->popup(resultBox_->viewport()->mapToGlobal(pos));
}

void FindPanelWidget::saveResults()
{
    const QString path = dialogs_.saveFileName(window(), QStringLiteral("保存结果"),
                                               QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    // The entries as the job made them: UTF-8, each line ended by CR LF.
    QString text = resultBox_->toPlainText();
    // The last line gets its end before the replacement, so that it too becomes CR LF: "a\nb" is
    // written as "a\r\nb\r\n". An empty text stays empty instead of becoming one blank line.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString reason;
    if (saveWhole(path, text.toUtf8(), &reason))
        return;
    // Both arguments go into a single arg() call, so a "%2" inside the path is not taken for the
    // place of the reason.
    dialogs_.message(window(), QStringLiteral("保存结果“%1”失败：%2").arg(path, reason),
                     QMessageBox::Warning);
}

QString FindPanelWidget::caption() const
{
    return QStringLiteral("特定行查找");
}

// The key goes out untrimmed, since blanks around it count. The two numbers go out as text,
// possibly empty; this method does not convert them or check their range.
Panel FindPanelWidget::read() const
{
    FindPanel panel;
    panel.key = utf8(keyEdit_->text());
    panel.minCount = utf8(countEdit_->text());
    panel.ignoreCase = ignoreCaseBox_->isChecked();
    panel.regex = regexBox_->isChecked();
    panel.filesWithMatches = filesOnlyBox_->isChecked();
    panel.countLines = countLinesBox_->isChecked();
    panel.showContext = contextBox_->isChecked();
    panel.contextLines = utf8(contextEdit_->text());
    return panel;
}

// The values given for the two number boxes are the texts the constructor puts into them; a change
// to one needs the same change to the other.
QList<StoredValue> FindPanelWidget::storedValues()
{
    return {storedText(keyEdit_), storedText(countEdit_, QStringLiteral("1")),
            // The key is stored, so is the way it is read.
            storedCheck(regexBox_),
            // So is the form of the result.
            storedCheck(filesOnlyBox_), storedCheck(countLinesBox_), storedCheck(contextBox_),
            storedText(contextEdit_, QStringLiteral("2"))};
}

} // namespace lindquay
