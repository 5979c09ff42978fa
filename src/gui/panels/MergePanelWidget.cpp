/*
 * Builds the form for merging the listed files into one and hands its entries on as a MergePanel.
 * The output path comes from typing or from the save dialog; both end up as text in the same box,
 * which read() converts when it is called.
 */
#include "gui/panels/MergePanelWidget.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lindquay {

MergePanelWidget::MergePanelWidget(Dialogs& dialogs, QWidget* parent)
    : CommandPanel(parent), dialogs_(dialogs)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label("将上面的文件合并到新文件：", "Label9", this));
    auto* r2 = new QHBoxLayout;
    outputFileEdit_ = named(new QLineEdit(this), QStringLiteral("txtUniteFile"));
    r2->addWidget(outputFileEdit_, 1);
    auto* outputFileButton =
        named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("CmdUniteOutFile"));
    outputFileButton->setFixedWidth(40);
    r2->addWidget(outputFileButton);
    connect(outputFileButton, &QPushButton::clicked, this, &MergePanelWidget::pickOutputFile);
    layout->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    r3->addWidget(label("文件之间插入", "Label10", this));
    // Starts at "0", which inserts nothing, so the box holds a valid number before the user
    // touches it.
    blankLinesEdit_ = named(new QLineEdit(QStringLiteral("0"), this), objectNameOf(Entry::BlankLines));
    blankLinesEdit_->setFixedWidth(80);
    r3->addWidget(blankLinesEdit_);
    r3->addWidget(label("条空行", "Label11", this));
    r3->addStretch(1);
    layout->addLayout(r3);
    // The caption shows the heading's form, so that the user knows what the output will hold.
    nameLinesBox_ = named(new QCheckBox(QStringLiteral("插入文件名作为标题（==> 文件名 <==）"), this),
                          QStringLiteral("ChkUniteFileName"));
    layout->addWidget(nameLinesBox_);
    layout->addStretch(1);

    outputFileEdit_->setToolTip(QStringLiteral("合并结果写入的新文件"));
    blankLinesEdit_->setToolTip(QStringLiteral("每个文件之后插入几个空行（0 表示不插入）"));
    nameLinesBox_->setToolTip(QStringLiteral("在每个文件的内容之前插入一行“==> 文件路径 <==”（与 head "
                                             "命令的标题相同），路径为列表中显示的完整路径"));

    (new DigitFilter(this))->install(blankLinesEdit_);
}

QString MergePanelWidget::caption() const
{
    return QStringLiteral("文本文件合并");
}

// The path is taken from the box at this moment, whether typed or picked, and goes through
// localPath() before it becomes a platform path. The number of blank lines stays text, and an
// emptied box is passed on as an empty string. The values stand in the order of MergePanel's
// members.
Panel MergePanelWidget::read() const
{
    return MergePanel{platform::pathOf(localPath(outputFileEdit_->text())), utf8(blankLinesEdit_->text()),
                      nameLinesBox_->isChecked()};
}

// Only the choice of headings is stored. The output file and the number of blank lines belong to a
// single merge, and a new panel starts with an empty path and "0".
QList<StoredValue> MergePanelWidget::storedValues()
{
    return {storedCheck(nameLinesBox_)};
}

void MergePanelWidget::pickOutputFile()
{
    outputFileEdit_->setText(dialogs_.saveFileName(window(), QStringLiteral("保存"),
                                                   QStringLiteral("文本文件 (*.txt);;文件 (*)")));
}

} // namespace lindquay
