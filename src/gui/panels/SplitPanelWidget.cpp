#include "gui/panels/SplitPanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "gui/FolderPicker.h"
#include "platform/Paths.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace lindquay {

SplitPanelWidget::SplitPanelWidget(Dialogs& dialogs, QWidget* parent)
    : CommandPanel(parent), dialogs_(dialogs)
{
    auto* grid = new QGridLayout(this);
    auto row = [&](int r) {
        auto* h = new QHBoxLayout;
        grid->addLayout(h, r, 0);
        return h;
    };
    auto* r1 = row(0);
    r1->addWidget(label("每", "Label2", this));
    linesPerPieceEdit_ = named(new QLineEdit(this), objectNameOf(Entry::LinesPerPiece));
    linesPerPieceEdit_->setFixedWidth(80);
    r1->addWidget(linesPerPieceEdit_);
    r1->addWidget(label("行拆分为一个文件", "Label5", this));
    r1->addStretch(1);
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
    firstLineNamesButton_->setChecked(true);
    grid->setRowStretch(6, 1);

    linesPerPieceEdit_->setToolTip(QStringLiteral("每个新文件的行数，标题行不算在内（至少为 1）"));
    titleLinesEdit_->setToolTip(
        QStringLiteral("源文件开头的几行作为标题行，写在每个新文件的开头（0 表示没有标题行）"));
    outputDirEdit_->setToolTip(QStringLiteral("新文件写入的文件夹；不存在时会逐级创建"));
    nameLengthEdit_->setToolTip(QStringLiteral("取新文件首行的前几个字符作为它的文件名"));

    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {linesPerPieceEdit_, titleLinesEdit_, nameLengthEdit_})
        digits->install(box);
}

QString SplitPanelWidget::caption() const
{
    return QStringLiteral("文本文件拆分");
}

Panel SplitPanelWidget::read() const
{
    return SplitPanel{utf8(linesPerPieceEdit_->text()), utf8(titleLinesEdit_->text()),
                      platform::pathOf(localPath(outputDirEdit_->text())), firstLineNamesButton_->isChecked(),
                      utf8(nameLengthEdit_->text())};
}

QList<StoredValue> SplitPanelWidget::storedValues()
{
    return {storedText(nameLengthEdit_), storedText(linesPerPieceEdit_),
            storedChoice(numberedNamesButton_, firstLineNamesButton_)};
}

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
