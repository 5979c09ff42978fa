/*
 * Shows what a job would do to each file and lets the user apply or close it, with nothing written
 * here. The constructor takes over the file previews, fills the list at the top from them and
 * selects a row, which makes showFile pick one of four detail pages: a diff, first lines side by
 * side, a table of new files, or a note. The helpers turn preview data into display text:
 * diffLines builds the rows that showDiff paints, and shownLine prepares each line of file text
 * for the views. A row's place in the list is its index in files_, so both must keep the same
 * order. Applying compares the files on disk with the previews first and, if some differ, asks
 * before the dialog is accepted.
 */
#include "gui/PreviewDialog.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/InlineChanges.h"
#include "job/JobReport.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lindquay {

namespace {

// A line longer than this is cut in the preview: it is there to be read, and a layout of megabytes would
// stall the window.
constexpr qsizetype kLongestShownLine = 2000;

// The colours of a diff as most tools draw it: a pale line, the changed words darker.
const QColor kRemovedLine(0xff, 0xeb, 0xe9);
const QColor kRemovedWords(0xff, 0xb3, 0xad);
const QColor kAddedLine(0xe6, 0xff, 0xec);
const QColor kAddedWords(0x9c, 0xe6, 0xac);
const QColor kGapLine(0xf0, 0xf2, 0xf5);
const QColor kMarginText(0x6e, 0x77, 0x81);

// The values are page indexes of the stacked widget detail_, so they must stay in the order in
// which the constructor adds the pages: the diff, the two sides, the new files, the note.
enum class Page { Diff, FirstLines, NewFiles, Note };

QString number(std::uint64_t n)
{
    return QString::fromStdString(groupedNumber(n));
}

QString nativePath(const std::string& path)
{
    return QDir::toNativeSeparators(fromLocalPath(path));
}

QString fileName(const std::string& path)
{
    return QFileInfo(fromLocalPath(path)).fileName();
}

QPlainTextEdit* textView(QWidget* parent, const QString& name)
{
    auto* box = named(new QPlainTextEdit(parent), name);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after setFont, because the width of a space depends on the font: a tab stop is four
    // spaces of the fixed font wide.
    box->setTabStopDistance(4 * box->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    return box;
}

// One line of the diff as shown: the margin (line numbers and the -/+ column), the text, its changed words.
struct ShownLine
{
    // Gap and Omitted rows stand for no line of a file: their margin is empty, and showDiff draws
    // them in the margin's colour.
    enum class Kind { Context, Removed, Added, Gap, Omitted };
    Kind kind = Kind::Context;
    QString margin;
    QString text;
    QList<TextSpan> changed;
};

ShownLine::Kind shownKind(DiffLine::Kind kind)
{
    switch (kind) {
    case DiffLine::Kind::Removed:
        return ShownLine::Kind::Removed;
    case DiffLine::Kind::Added:
        return ShownLine::Kind::Added;
    case DiffLine::Kind::Context:
        break;
    }
    return ShownLine::Kind::Context;
}

// Works in two passes: the first makes a row for each diff line, with a gap row wherever numbering
// jumps, and the second marks the differing words in removed and added lines that pair up. The
// second needs rowOf, because gap rows push later rows away from their index in lines.
std::vector<ShownLine> diffLines(const FilePreview& file)
{
    const std::vector<DiffLine>& lines = file.lines;
    // The largest number on either side sets the width of both number columns. With 1204 as the
    // largest, the width is 4; with no lines at all it is 1, the length of "0".
    std::uint64_t widest = 0;
    for (const DiffLine& l : lines)
        widest = std::max({widest, l.oldNumber, l.newNumber});
    const int width = static_cast<int>(QString::number(widest).size());
    // A number of 0 means that the line does not exist on that side, and gives blanks of the same
    // width, so the columns stay aligned. At width 4, 37 becomes two blanks and "37".
    const auto numberText = [width](std::uint64_t n) {
        return n ? QStringLiteral("%1").arg(n, width) : QString(width, QLatin1Char(' '));
    };

    std::vector<ShownLine> shown;
    shown.reserve(lines.size() + 8);
    // Row in shown of each diff line. If a gap comes before lines[2], the rows are 0, 1 and 3,
    // with the gap at row 2.
    std::vector<std::size_t> rowOf(lines.size());
    // Where the last line shown stands in the old and in the new file. The lines a gap leaves out are the
    // same in both, so the side a line does not number moves on with the side it does.
    std::uint64_t lastOld = 0;
    std::uint64_t lastNew = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DiffLine& l = lines[i];
        bool follows = true;
        switch (l.kind) {
        case DiffLine::Kind::Context:
            // A context line has a number on both sides, so both must move on by exactly one, and
            // both positions are then set afresh from it.
            follows = l.oldNumber == lastOld + 1 && l.newNumber == lastNew + 1;
            lastOld = l.oldNumber;
            lastNew = l.newNumber;
            break;
        case DiffLine::Kind::Removed:
            follows = l.oldNumber == lastOld + 1;
            if (!follows && l.oldNumber > lastOld)
                lastNew += l.oldNumber - 1 - lastOld;
            lastOld = l.oldNumber;
            break;
        case DiffLine::Kind::Added:
            follows = l.newNumber == lastNew + 1;
            // The mirror of the removed case: lines left out before an added line also move the
            // old side on, by the same count.
            if (!follows && l.newNumber > lastNew)
                lastOld += l.newNumber - 1 - lastNew;
            lastNew = l.newNumber;
            break;
        }
        // The first line gets no gap row above it, even when it stands far down the file.
        if (!follows && i > 0)
            shown.push_back({ShownLine::Kind::Gap, QString(), QStringLiteral("⋯"), {}});
        const QString mark = l.kind == DiffLine::Kind::Removed ? QStringLiteral("-")
                             : l.kind == DiffLine::Kind::Added ? QStringLiteral("+")
                                                               : QStringLiteral(" ");
        // Must be read before the push_back below, while the size is still the index the new row
        // will get.
        rowOf[i] = shown.size();
        shown.push_back(
            {shownKind(l.kind),
             QStringLiteral("%1 %2 %3 ").arg(numberText(l.oldNumber), numberText(l.newNumber), mark),
             shownLine(l.text),
             {}});
    }
    // A run of removed lines followed by a run of added lines: the first removed line became the first added
    // one, and so on; within each such pair the words that differ are marked.
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i].kind != DiffLine::Kind::Removed) {
            ++i;
            continue;
        }
        // After the two loops, the removed run is [i, added) and the added run is [added, end).
        // The added run may be empty, which gives no pairs.
        std::size_t added = i;
        while (added < lines.size() && lines[added].kind == DiffLine::Kind::Removed)
            ++added;
        std::size_t end = added;
        while (end < lines.size() && lines[end].kind == DiffLine::Kind::Added)
            ++end;
        // Lines beyond the shorter run have no partner and get no word marks. With three removed
        // and one added, only the first removed line is compared.
        const std::size_t pairs = std::min(added - i, end - added);
        for (std::size_t p = 0; p < pairs; ++p) {
            // The references stay valid because no row is added to shown while the pairs are
            // marked.
            ShownLine& was = shown[rowOf[i + p]];
            ShownLine& becomes = shown[rowOf[added + p]];
            // Compares the texts as shown, after cutting and replacing of control characters,
            // because showDiff uses the spans as offsets into those same strings.
            InlineChanges changes = inlineChanges(was.text, becomes.text);
            was.changed = std::move(changes.removed);
            becomes.changed = std::move(changes.added);
        }
        // end is at least one past i, since the run holds at least one removed line, so the loop
        // moves forward each time.
        i = end;
    }
    if (file.omitted > 0)
        shown.push_back({ShownLine::Kind::Omitted,
                         QString(),
                         QStringLiteral("…还有 %1 处修改").arg(number(file.omitted)),
                         {}});
    return shown;
}

// Numbers count from 1 and are padded to the width of the last one: with 12 lines, the first
// number is " 1". An empty list gives an empty string.
QString numberedLines(const std::vector<std::string>& lines)
{
    const int width = static_cast<int>(QString::number(lines.size()).size());
    QStringList out;
    out.reserve(static_cast<qsizetype>(lines.size()));
    // The line's text is filled in last, so a "%1" or "%2" inside it is shown as it is and not
    // taken for a placeholder.
    for (std::size_t i = 0; i < lines.size(); ++i)
        out << QStringLiteral("%1  %2").arg(i + 1, width).arg(shownLine(lines[i]));
    return out.join(QLatin1Char('\n'));
}

} // namespace

// The result is for display and not for writing back: a long line loses its end, and control
// characters other than the tab become visible symbols.
QString shownLine(const std::string& utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    bool cut = false;
    if (text.size() > kLongestShownLine) {
        text.truncate(kLongestShownLine);
        // The limit counts UTF-16 units, so the cut can fall inside a surrogate pair. The half
        // left at the end is dropped, which leaves 1999 units before the ellipsis.
        if (text.back().isHighSurrogate())
            text.chop(1);
        cut = true;
    }
    for (QChar& c : text) {
        // Tabs stay, so that the views can lay them out at the tab stops set in textView.
        if (c == QLatin1Char('\t'))
            continue;
        // The symbols for the codes below 0x20 lie in the same order from U+2400 on: 0x1b becomes
        // U+241B. DEL, 0x7f, is outside that run and has its own symbol at U+2421.
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode()); // ␀ … ␟, one unit each, so marks keep their places
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    if (cut)
        text += QStringLiteral("…");
    return text;
}

// Puts the outcome into one line, used for the list's second column and, for some outcomes, for
// the note page. Outcomes other than Changed return from within the switch; Changed falls out of
// it and is put together from its counts below.
QString previewOutcomeText(const FilePreview& file)
{
    switch (file.outcome) {
    case FilePreview::Outcome::Unchanged:
        return QString::fromUtf8(kUnchangedNote);
    case FilePreview::Outcome::Skipped:
        return file.note.empty() ? QStringLiteral("跳过")
                                 : QStringLiteral("跳过：%1").arg(QString::fromStdString(file.note));
    case FilePreview::Outcome::Creates: {
        const auto& made = file.creates;
        if (made.empty())
            return QStringLiteral("不写出文件");
        if (made.size() == 1)
            return QStringLiteral("写出 %1（%2 行，%3）")
                .arg(nativePath(made[0].path), number(made[0].lines),
                     QString::fromStdString(bytesText(made[0].bytes)));
        // Two names are both given, joined as a list. From three on, only the first and the last
        // appear, with dots between them for the rest.
        const QString between = made.size() == 2 ? QStringLiteral("、") : QStringLiteral(" … ");
        return QStringLiteral("拆分为 %1 个文件：%2%3%4")
            .arg(number(made.size()), fileName(made.front().path), between, fileName(made.back().path));
    }
    case FilePreview::Outcome::Changed:
        break;
    }
    QStringList parts;
    if (file.removed > 0)
        parts << QStringLiteral("删除 %1 行").arg(number(file.removed));
    if (file.changed > 0)
        parts << QStringLiteral("修改 %1 行").arg(number(file.changed));
    if (file.added > 0)
        parts << QStringLiteral("新增 %1 行").arg(number(file.added));
    // Without a form before there is nothing to compare with, so a change of form is named only
    // when the old one is known and differs.
    if (!file.formBefore.empty() && file.formBefore != file.formAfter)
        parts << QStringLiteral("%1 → %2").arg(QString::fromStdString(file.formBefore),
                                               QString::fromStdString(file.formAfter));
    // Reached when there are no counts and no change of form. If the preview holds first lines of
    // the result, the text speaks of a changed line order; otherwise it says just that the file
    // will be rewritten.
    if (parts.isEmpty())
        parts << (file.firstAfter.empty() ? QStringLiteral("将改写") : QStringLiteral("行的顺序改变"));
    return parts.join(QStringLiteral("，"));
}

// The files to be changed or created come first, and the unaffected ones follow after a semicolon
// if there are any. Counts of zero are left out, so three changed and two unchanged files give
// "将改动 3 个文件；2 个无变化".
QString previewSummaryText(const std::vector<FilePreview>& files)
{
    const PreviewTally tally = tallyPreviews(files);
    QStringList will;
    if (tally.changed > 0)
        will << QStringLiteral("将改动 %1 个文件").arg(number(tally.changed));
    if (tally.created > 0)
        will << QStringLiteral("将新建 %1 个文件").arg(number(tally.created));
    if (will.isEmpty())
        will << QStringLiteral("不会改动或新建任何文件");
    QStringList rest;
    if (tally.unchanged > 0)
        rest << QStringLiteral("%1 个无变化").arg(number(tally.unchanged));
    if (tally.skipped > 0)
        rest << QStringLiteral("%1 个跳过").arg(number(tally.skipped));
    QString text = will.join(QStringLiteral("，"));
    if (!rest.isEmpty())
        text += QStringLiteral("；") + rest.join(QStringLiteral("，"));
    return text;
}

// Returns display names, not bare paths: each is in quotation marks, and one whose status cannot
// be read now, for example because the file is gone, has the system's error added.
QStringList filesChangedSincePreview(const std::vector<FilePreview>& files)
{
    QStringList changed;
    for (const FilePreview& f : files) {
        // A file the preview could not read has nothing to compare.
        if (f.identity == platform::FileId{})
            continue;
        std::error_code ec;
        const platform::FileStatus now = platform::status(platform::pathOf(f.path), ec);
        const QString name = QStringLiteral("“%1”").arg(nativePath(f.path));
        // The error is looked at before the identity, since a status that failed has no identity
        // worth comparing.
        if (ec)
            changed << QStringLiteral("%1（%2）").arg(name, QString::fromStdString(systemErrorText(ec)));
        else if (!(now.id == f.identity))
            changed << name;
    }
    return changed;
}

// The previews are moved into files_, so the body must read files_ and not the parameter, which is
// left moved-from. The widgets are built first, then the selection signal is connected, and the
// first selection comes last, because showFile writes to the heading and the detail pages.
PreviewDialog::PreviewDialog(Dialogs& dialogs, std::vector<FilePreview> files, const QString& command,
                             Show show, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), files_(std::move(files)), show_(show)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("预览：%1").arg(command));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    summary_ = named(new QLabel(previewSummaryText(files_), this), QStringLiteral("lblPreviewSummary"));
    summary_->setTextFormat(Qt::PlainText);

    list_ = named(new QTreeWidget(this), QStringLiteral("lstPreviewFiles"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("文件"), QStringLiteral("将要进行的改动")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    const QColor quiet = palette().color(QPalette::Disabled, QPalette::Text);
    QList<QTreeWidgetItem*> rows;
    // One row for each preview, in the order of files_. The selection handler turns a row's
    // position straight back into an index, so sorting the list would show the wrong file's
    // details.
    for (const FilePreview& f : files_) {
        auto* row = new QTreeWidgetItem({nativePath(f.path), previewOutcomeText(f)});
        // Long paths are elided in the middle, so the tool tip gives the whole path.
        row->setToolTip(0, nativePath(f.path));
        row->setToolTip(1, row->text(1));
        if (f.outcome == FilePreview::Outcome::Unchanged || f.outcome == FilePreview::Outcome::Skipped) {
            row->setForeground(0, quiet);
            row->setForeground(1, quiet);
        }
        rows << row;
    }
    list_->addTopLevelItems(rows);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 380);

    auto* detailArea = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detailArea);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    fileHeading_ = named(new QLabel(detailArea), QStringLiteral("lblPreviewFile"));
    fileHeading_->setTextFormat(Qt::PlainText);
    fileHeading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_ = named(new QStackedWidget(detailArea), QStringLiteral("stkPreviewDetail"));

    diff_ = textView(detail_, QStringLiteral("txtPreviewDiff"));
    detail_->addWidget(diff_);

    auto* sides = named(new QWidget(detail_), QStringLiteral("pagPreviewFirstLines"));
    auto* sidesLayout = new QHBoxLayout(sides);
    sidesLayout->setContentsMargins(0, 0, 0, 0);
    // Builds one heading and text box. The pointers come in by reference, so the members
    // themselves are set, for showFirstLines to fill later. Equal stretch gives both columns the
    // same share of the width.
    const auto side = [&](QLabel*& heading, QPlainTextEdit*& box, const char* headingName,
                          const char* boxName) {
        auto* column = new QVBoxLayout;
        heading = named(new QLabel(sides), QString::fromLatin1(headingName));
        box = textView(sides, QString::fromLatin1(boxName));
        column->addWidget(heading);
        column->addWidget(box, 1);
        sidesLayout->addLayout(column, 1);
    };
    side(beforeHeading_, before_, "lblPreviewBefore", "txtPreviewBefore");
    side(afterHeading_, after_, "lblPreviewAfter", "txtPreviewAfter");
    detail_->addWidget(sides);

    newFiles_ = named(new QTreeWidget(detail_), QStringLiteral("lstPreviewNewFiles"));
    newFiles_->setColumnCount(3);
    newFiles_->setHeaderLabels({QStringLiteral("新文件"), QStringLiteral("行数"), QStringLiteral("大小")});
    newFiles_->setRootIsDecorated(false);
    newFiles_->setUniformRowHeights(true);
    newFiles_->setTextElideMode(Qt::ElideMiddle);
    newFiles_->setColumnWidth(0, 460);
    detail_->addWidget(newFiles_);

    note_ = named(new QLabel(detail_), QStringLiteral("lblPreviewNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    detail_->addWidget(note_);

    detailLayout->addWidget(fileHeading_);
    detailLayout->addWidget(detail_, 1);

    auto* splitter = named(new QSplitter(Qt::Vertical, this), QStringLiteral("splPreview"));
    splitter->addWidget(list_);
    splitter->addWidget(detailArea);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);

    applyButton_ = named(new QPushButton(QStringLiteral("应用"), this), QStringLiteral("CmdPreviewApply"));
    closeButton_ = named(new QPushButton(QStringLiteral("关闭"), this), QStringLiteral("CmdPreviewClose"));
    // Enter in the list must not apply the job: neither button is the default.
    for (QPushButton* b : {applyButton_, closeButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(100);
    }
    // A preview that creates files counts only if it names at least one, so an empty split by
    // itself leaves the apply button disabled.
    const bool anything = std::any_of(files_.begin(), files_.end(), [](const FilePreview& f) {
        return f.outcome == FilePreview::Outcome::Changed ||
               (f.outcome == FilePreview::Outcome::Creates && !f.creates.empty());
    });
    applyButton_->setEnabled(anything);
    applyButton_->setToolTip(
        anything ? QStringLiteral("对列表中的每个文件执行这项处理；先检查文件在预览之后是否被改动过")
                 : QStringLiteral("这项处理不会改动任何文件"));
    closeButton_->setToolTip(QStringLiteral("关闭预览，不改动任何文件（Esc）"));
    connect(applyButton_, &QPushButton::clicked, this, &PreviewDialog::apply);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyButton_);
    buttons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // Connected before the first setCurrentItem below, whose signal fills the detail area. When no
    // item is current, -1 is passed, which showFile answers with a note.
    connect(list_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { showFile(item ? list_->indexOfTopLevelItem(item) : -1); });
    // The first file that would change is the one worth seeing first.
    const auto first = std::find_if(files_.begin(), files_.end(), [](const FilePreview& f) {
        return f.outcome == FilePreview::Outcome::Changed || f.outcome == FilePreview::Outcome::Creates;
    });
    // With an empty list no selection signal comes, so showFile is called directly. If no file
    // would change, the first row is selected.
    if (!files_.empty())
        list_->setCurrentItem(list_->topLevelItem(
            static_cast<int>(first == files_.end() ? 0 : std::distance(files_.begin(), first))));
    else
        showFile(-1);

    // The preferred size is cut down to the free area of the parent's screen, or of the primary
    // screen when there is no parent.
    QSize size(900, 640);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

// Accepting closes the dialog with the accepted result and does no work on the files itself. If
// the user answers no to the question, the dialog stays open with the preview as it was.
void PreviewDialog::apply()
{
    const QStringList changed = filesChangedSincePreview(files_);
    if (!changed.isEmpty()) {
        const QString text =
            QStringLiteral("以下 %1 个文件在预览之后被改动过，预览显示的可能已不是将要进行的改动：\n%2\n"
                           "仍要对列表中的文件执行这项处理吗？")
                .arg(changed.size())
                .arg(changed.join(QLatin1Char('\n')));
        if (!dialogs_.question(this, text))
            return;
    }
    accept();
}

void PreviewDialog::showFile(int index)
{
    // The negative case must be tested first: cast to size_t, -1 would become a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) {
        fileHeading_->clear();
        showNote(QStringLiteral("列表中没有文件"));
        return;
    }
    const FilePreview& file = files_[static_cast<std::size_t>(index)];
    QString heading = nativePath(file.path);
    const QString before = QString::fromStdString(file.formBefore);
    const QString after = QString::fromStdString(file.formAfter);
    // A new file has only the form it is written in; a form kept is named once.
    if (!before.isEmpty() && !after.isEmpty() && before != after)
        heading += QStringLiteral("\n编码与换行：%1 → %2").arg(before, after);
    else if (!before.isEmpty() || !after.isEmpty())
        heading += QStringLiteral("\n编码与换行：%1").arg(after.isEmpty() ? before : after);
    fileHeading_->setText(heading);
    // Only Changed goes on past the switch, because it alone needs a choice between the diff, the
    // first lines and a note.
    switch (file.outcome) {
    case FilePreview::Outcome::Unchanged:
        showNote(QStringLiteral("无变化：这个文件将保持原样。"));
        return;
    case FilePreview::Outcome::Skipped:
        showNote(previewOutcomeText(file));
        return;
    case FilePreview::Outcome::Creates:
        showNewFiles(file);
        return;
    case FilePreview::Outcome::Changed:
        break;
    }
    // A command that keeps lines in place shows them in place; a reordering is best read as the first lines
    // of the file beside those of the result.
    const bool firstLines = !file.firstBefore.empty() || !file.firstAfter.empty();
    // First lines are shown if the dialog was opened for them, or if there is no diff to show. An
    // omitted count alone is enough for the diff page, which then holds just the row telling how
    // many changes are left out.
    if (firstLines && (show_ == Show::FirstLines || (file.lines.empty() && file.omitted == 0)))
        showFirstLines(file);
    else if (!file.lines.empty() || file.omitted > 0)
        showDiff(file);
    else if (!file.formBefore.empty() && file.formBefore != file.formAfter)
        showNote(QStringLiteral("各行的文字不变，只改变编码与换行。"));
    else
        showNote(previewOutcomeText(file));
}

void PreviewDialog::showDiff(const FilePreview& file)
{
    diff_->clear();
    QTextDocument* document = diff_->document();
    QTextCursor cursor(document);
    // Groups the insertions into one edit, so that the view does not have to update after each of
    // them.
    cursor.beginEditBlock();
    QTextCharFormat marginFormat;
    marginFormat.setForeground(kMarginText);
    const QTextCharFormat plain;
    bool first = true;
    for (const ShownLine& line : diffLines(file)) {
        QTextBlockFormat block;
        // Stays unset for context, gap and omitted rows. It is not needed there, as diffLines
        // gives changed spans to removed and added rows only.
        QColor words;
        switch (line.kind) {
        case ShownLine::Kind::Removed:
            block.setBackground(kRemovedLine);
            words = kRemovedWords;
            break;
        case ShownLine::Kind::Added:
            block.setBackground(kAddedLine);
            words = kAddedWords;
            break;
        case ShownLine::Kind::Gap:
            block.setBackground(kGapLine);
            break;
        case ShownLine::Kind::Context:
        case ShownLine::Kind::Omitted:
            break;
        }
        // A cleared document still has one empty block, and the first row uses it. Inserting a
        // block for that row too would leave a blank line at the top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, plain);
        first = false;
        const bool quiet = line.kind == ShownLine::Kind::Gap || line.kind == ShownLine::Kind::Omitted;
        cursor.insertText(line.margin, marginFormat);
        if (quiet) {
            cursor.insertText(line.text, marginFormat);
            continue;
        }
        QTextCharFormat marked;
        marked.setBackground(words);
        // Writes the line in pieces, plain and marked by turns. For "a foo b" with a span at 2 of
        // length 3, that is "a ", then "foo" marked, then " b" from offset 5. The spans must come
        // in rising order without overlap, or text would be repeated.
        qsizetype at = 0;
        for (const TextSpan& span : line.changed) {
            cursor.insertText(line.text.mid(at, span.start - at), plain);
            cursor.insertText(line.text.mid(span.start, span.length), marked);
            at = span.start + span.length;
        }
        // Writes what is left after the last span; without spans, at is still 0 and this is the
        // whole line.
        cursor.insertText(line.text.mid(at), plain);
    }
    cursor.endEditBlock();
    // The text went in through a separate cursor, so the view's own cursor is put back at the
    // start to show the file from its first row.
    diff_->moveCursor(QTextCursor::Start);
    detail_->setCurrentIndex(static_cast<int>(Page::Diff));
}

void PreviewDialog::showFirstLines(const FilePreview& file)
{
    // The headings count the lines the preview holds, so a file shorter than the preview's limit
    // is announced with its real number of lines.
    beforeHeading_->setText(QStringLiteral("原文件的前 %1 行").arg(number(file.firstBefore.size())));
    afterHeading_->setText(QStringLiteral("结果的前 %1 行").arg(number(file.firstAfter.size())));
    before_->setPlainText(numberedLines(file.firstBefore));
    after_->setPlainText(numberedLines(file.firstAfter));
    detail_->setCurrentIndex(static_cast<int>(Page::FirstLines));
}

void PreviewDialog::showNewFiles(const FilePreview& file)
{
    // Removes the rows of the file shown before but keeps the column headers, so they are set just
    // once, in the constructor.
    newFiles_->clear();
    QList<QTreeWidgetItem*> rows;
    for (const NewFilePreview& made : file.creates) {
        auto* row = new QTreeWidgetItem(
            {nativePath(made.path), number(made.lines), QString::fromStdString(bytesText(made.bytes))});
        row->setToolTip(0, nativePath(made.path));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        rows << row;
    }
    newFiles_->addTopLevelItems(rows);
    detail_->setCurrentIndex(static_cast<int>(Page::NewFiles));
}

void PreviewDialog::showNote(const QString& text)
{
    note_->setText(text);
    detail_->setCurrentIndex(static_cast<int>(Page::Note));
}

} // namespace lindquay
