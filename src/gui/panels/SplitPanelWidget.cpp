/*
 * Builds the form for splitting files and hands its entries on as a SplitPanel. The ways to cut
 * are radio buttons kept in wayButtons_, and a button's position there is its identity throughout:
 * it selects the entries that applySplitWay() enables, becomes the SplitBy value in read(), and is
 * what gets stored. The naming of the new files is a second, independent choice with its own
 * group. Entries of the ways not chosen are disabled but keep their text and are passed on too.
 */
#include "gui/panels/SplitPanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "gui/FolderPicker.h"
#include "platform/Paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lindquay {

SplitPanelWidget::SplitPanelWidget(Dialogs& dialogs, QWidget* parent)
    : CommandPanel(parent), dialogs_(dialogs)
{
    auto* grid = new QGridLayout(this);
    // Puts a new horizontal row into the grid's row r. The numbers used below run in step with the
    // labels added straight to the grid, so inserting a row means renumbering those after it, down
    // to the stretch at 6.
    auto row = [&](int r) {
        auto* h = new QHBoxLayout;
        grid->addLayout(h, r, 0);
        return h;
    };
    // The ways to cut, one row each: its button, then its entries.
    auto* ways = new QVBoxLayout;
    grid->addLayout(ways, 0, 0);
    auto* wayGroup = new QButtonGroup(this);
    // Makes the row of one way. The list's size before the append numbers the button, so the four
    // calls below give OptSplitBy0 to OptSplitBy3. Their order is therefore fixed by SplitBy and
    // by the positions in applySplitWay().
    const auto wayRow = [&](const char* caption) {
        auto* h = new QHBoxLayout;
        ways->addLayout(h);
        auto* button = named(new QRadioButton(QString::fromUtf8(caption), this),
                             QStringLiteral("OptSplitBy%1").arg(wayButtons_.size()));
        wayGroup->addButton(button);
        wayButtons_.append(button);
        // Captures only the panel, since the locals of the constructor are gone when the user
        // clicks. Acting on the button that goes on runs the update once per switch.
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                applySplitWay();
        });
        h->addWidget(button);
        return h;
    };
    auto* r1 = wayRow("按行数：");
    r1->addWidget(label("每", "Label2", this));
    linesPerPieceEdit_ = named(new QLineEdit(this), objectNameOf(Entry::LinesPerPiece));
    linesPerPieceEdit_->setFixedWidth(80);
    r1->addWidget(linesPerPieceEdit_);
    r1->addWidget(label("行拆分为一个文件", "Label5", this));
    r1->addStretch(1);
    auto* bySize = wayRow("按大小：");
    bySize->addWidget(label("每个文件最大", "LabelSplitSize", this));
    sizeEdit_ = named(new QLineEdit(this), objectNameOf(Entry::PieceSize));
    sizeEdit_->setFixedWidth(80);
    bySize->addWidget(sizeEdit_);
    sizeUnitBox_ = named(new QComboBox(this), QStringLiteral("CmbSplitSizeUnit"));
    // In the order of SizeUnit.
    sizeUnitBox_->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("字节")});
    bySize->addWidget(sizeUnitBox_);
    bySize->addStretch(1);
    auto* byParts = wayRow("平均拆分为");
    partsEdit_ = named(new QLineEdit(this), objectNameOf(Entry::PieceCount));
    partsEdit_->setFixedWidth(80);
    byParts->addWidget(partsEdit_);
    byParts->addWidget(label("个文件", "LabelSplitParts", this));
    byParts->addStretch(1);
    auto* byKey = wayRow("按匹配行：");
    keyEdit_ = named(new QLineEdit(this), objectNameOf(Entry::SplitKey));
    keyEdit_->setMinimumWidth(kKeyBoxMinimumWidth);
    byKey->addWidget(keyEdit_, 1);
    regexBox_ = regexBox(QStringLiteral("ChkSplitRegex"), this);
    byKey->addWidget(regexBox_);
    // Emits toggled and so runs applySplitWay() at once. That touches the entries of all four
    // ways, so this line must stay after the last of them has been created.
    wayButtons_.front()->setChecked(true);
    auto* r2 = row(1);
    r2->addWidget(label("前", "Label3", this));
    titleLinesEdit_ = named(new QLineEdit(QStringLiteral("0"), this), objectNameOf(Entry::TitleLines));
    titleLinesEdit_->setFixedWidth(80);
    r2->addWidget(titleLinesEdit_);
    r2->addWidget(label("作为标题行（在拆分结果文件中存在）", "Label4", this));
    r2->addStretch(1);
    grid->addWidget(label("拆分后的新文件输入目录：", "Label1", this), 2, 0);
    auto* r4 = row(3);
    outputDirEdit_ = named(new QLineEdit(this), objectNameOf(Entry::OutputDir));
    r4->addWidget(outputDirEdit_, 1);
    auto* outputDirButton =
        named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("CmdSplitOutDir"));
    outputDirButton->setFixedWidth(40);
    r4->addWidget(outputDirButton);
    connect(outputDirButton, &QPushButton::clicked, this, &SplitPanelWidget::pickOutputDir);
    // The rule's caption above its choices, so that the panel fits a small window.
    grid->addWidget(label("新文件命名规则：", "Label23", this), 4, 0);
    auto* r5 = row(5);
    // A group of its own: buttons with the same parent otherwise exclude each other, and choosing
    // a naming rule would then uncheck the way to cut.
    auto* group = new QButtonGroup(this);
    numberedNamesButton_ =
        named(new QRadioButton(QStringLiteral("源文件名加数字序号"), this), QStringLiteral("OptNewName0"));
    firstLineNamesButton_ =
        named(new QRadioButton(QStringLiteral("提取新文件首行前"), this), QStringLiteral("OptNewName1"));
    nameLengthEdit_ = named(new QLineEdit(this), objectNameOf(Entry::NameLength));
    nameLengthEdit_->setFixedWidth(60);
    for (QRadioButton* rule : {numberedNamesButton_, firstLineNamesButton_}) {
        group->addButton(rule);
        connect(rule, &QRadioButton::toggled, this, [this, rule](bool on) {
            if (on)
                applyNamingRule(rule == firstLineNamesButton_);
        });
    }
    r5->addWidget(numberedNamesButton_);
    r5->addWidget(firstLineNamesButton_);
    r5->addWidget(nameLengthEdit_);
    r5->addWidget(label("字符作为文件名", "Label24", this));
    r5->addStretch(1);
    // Runs applyNamingRule(true) through the connection above, so nameLengthEdit_ must already
    // exist.
    firstLineNamesButton_->setChecked(true);
    grid->setRowStretch(6, 1);

    linesPerPieceEdit_->setToolTip(QStringLiteral("每个新文件的行数，标题行不算在内（至少为 1）"));
    sizeEdit_->setToolTip(QStringLiteral("每个新文件的内容最多多少字节（KB 为 1024 字节，MB 为 1024 KB），"
                                         "标题行不算在内；行不会被拆开，一行比这还长时单独成为一个文件"));
    partsEdit_->setToolTip(QStringLiteral("把每个文件拆分为这么多个行数相同的新文件，除不尽的行依次多分给前面"
                                          "的文件；行数比这少时每行一个文件"));
    keyEdit_->setToolTip(
        QStringLiteral("每个含有这个关键字的行开始一个新文件（第一行含有时也不会多出空文件）；区分大小写"));
    titleLinesEdit_->setToolTip(
        QStringLiteral("源文件开头的几行作为标题行，写在每个新文件的开头（0 表示没有标题行）"));
    outputDirEdit_->setToolTip(QStringLiteral("新文件写入的文件夹；不存在时会逐级创建"));
    nameLengthEdit_->setToolTip(QStringLiteral("取新文件首行的前几个字符作为它的文件名"));

    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {linesPerPieceEdit_, titleLinesEdit_, nameLengthEdit_, sizeEdit_, partsEdit_})
        digits->install(box);
    applySplitWay();
}

// The numbers are positions in wayButtons_: 0 by lines, 1 by size, 2 into equal parts, 3 at
// matching lines. With 1 chosen, the size and its unit can be edited and the other four entries
// cannot. A new way needs its line here, or its entries stay enabled all the time.
void SplitPanelWidget::applySplitWay()
{
    const auto on = [this](int way) { return wayButtons_.at(way)->isChecked(); };
    linesPerPieceEdit_->setEnabled(on(0));
    sizeEdit_->setEnabled(on(1));
    sizeUnitBox_->setEnabled(on(1));
    partsEdit_->setEnabled(on(2));
    keyEdit_->setEnabled(on(3));
    regexBox_->setEnabled(on(3));
}

QString SplitPanelWidget::caption() const
{
    return QStringLiteral("文本文件拆分");
}

// Each entry is read whichever way is chosen, so the user of the SplitPanel has to look at its
// "by" member to know which of them count. Numbers go out as text, possibly empty.
Panel SplitPanelWidget::read() const
{
    SplitPanel panel;
    panel.linesPerPiece = utf8(linesPerPieceEdit_->text());
    panel.titleLines = utf8(titleLinesEdit_->text());
    panel.outputDir = platform::pathOf(localPath(outputDirEdit_->text()));
    panel.firstLineNaming = firstLineNamesButton_->isChecked();
    panel.nameLength = utf8(nameLengthEdit_->text());
    // The position becomes the enum value, so the rows must stand in the order of SplitBy. The
    // group lets one button at most be checked, so at most one pass assigns.
    for (int way = 0; way < wayButtons_.size(); ++way) {
        if (wayButtons_.at(way)->isChecked())
            panel.by = static_cast<SplitBy>(way);
    }
    panel.pieceSize = utf8(sizeEdit_->text());
    // Cast from the position as well: the box's entries and SizeUnit must keep the same order.
    panel.sizeUnit = static_cast<SizeUnit>(sizeUnitBox_->currentIndex());
    panel.pieceCount = utf8(partsEdit_->text());
    panel.key = utf8(keyEdit_->text());
    panel.regex = regexBox_->isChecked();
    return panel;
}

// The value for the way is built by hand, with a name, a default, a function that applies a text
// and one that gives the present text. Both functions hold the panel's pointer, so they may be
// called only while the panel exists.
QList<StoredValue> SplitPanelWidget::storedValues()
{
    // The way of cutting is stored under the buttons' shared name as the index of the one chosen.
    StoredValue way{
        rowName(wayButtons_.front()), QStringLiteral("0"),
        [this](const QString& text) {
            // A text that is no number leaves ok false. "2" selects the equal parts, while "abc",
            // "-1" and "7" all fall back to 0, the same way as the default.
            bool ok = false;
            const int index = text.toInt(&ok);
            // The check for the range comes first because at() must not be given a position
            // outside the list. Checking the button emits toggled if the choice changes, and that
            // enables the right entries.
            wayButtons_.at(ok && index >= 0 && index < wayButtons_.size() ? index : 0)->setChecked(true);
        },
        [this] {
            for (int index = 0; index < wayButtons_.size(); ++index) {
                if (wayButtons_.at(index)->isChecked())
                    return QString::number(index);
            }
            // Reached only if no button is checked; it gives the default, so the stored text is a
            // valid position in any case.
            return QStringLiteral("0");
        }};
    return {storedText(nameLengthEdit_),
            storedText(linesPerPieceEdit_),
            storedChoice(numberedNamesButton_, firstLineNamesButton_),
            way,
            storedText(sizeEdit_),
            storedIndex(sizeUnitBox_),
            storedText(partsEdit_),
            storedText(keyEdit_),
            storedCheck(regexBox_)};
}

// The length of the name matters only when names come from the first line. Once windowLoaded_ is
// set, choosing that rule also puts the cursor into the box, ready for typing; before that, a rule
// set by code leaves the focus where it is.
void SplitPanelWidget::applyNamingRule(bool byFirstLine)
{
    nameLengthEdit_->setEnabled(byFirstLine);
    if (byFirstLine && windowLoaded_)
        nameLengthEdit_->setFocus(Qt::MouseFocusReason);
}

void SplitPanelWidget::pickOutputDir()
{
    outputDirEdit_->setText(pickFolder(dialogs_, window(), QStringLiteral("请选择一个文件夹")));
}

} // namespace lindquay
