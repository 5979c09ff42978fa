/*
 * Builds the form for setting the start and end of lines and hands its entries on as a
 * HeadTailPanel. The two radio buttons decide which entries for the line start can be edited: each
 * change runs through applyHeadRule(), which enables one side and disables the other. Disabling
 * does not clear anything, so read() passes on both sides together with the flag that tells which
 * one was chosen. The tail and the trimming boxes do not depend on that choice.
 */
#include "gui/panels/HeadTailPanelWidget.h"

#include "gui/Controls.h"
#include "gui/EntryNames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lindquay {

HeadTailPanelWidget::HeadTailPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label("行首：", "Label6", this));
    auto* group = new QButtonGroup(this);
    auto* r2 = new QHBoxLayout;
    customHeadButton_ =
        named(new QRadioButton(QStringLiteral("自定义："), this), QStringLiteral("OptLineHeader0"));
    headEdit_ = named(new QLineEdit(this), objectNameOf(Entry::HeadText));
    r2->addWidget(customHeadButton_);
    r2->addWidget(headEdit_, 1);
    layout->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    lineNumbersButton_ =
        named(new QRadioButton(QStringLiteral("数字行号加"), this), QStringLiteral("OptLineHeader1"));
    separatorBox_ = named(new QComboBox(this), QStringLiteral("CmbLineHeader"));
    // read() goes by the position, 0 for TAB and 1 for the blank, and the position is also what is
    // stored. New entries belong at the end.
    separatorBox_->addItem(QStringLiteral("TAB键"));
    separatorBox_->addItem(QStringLiteral("空格"));
    titleRowBox_ = named(new QCheckBox(QStringLiteral("首行标题"), this), objectNameOf(Entry::TitleRow));
    r3->addWidget(lineNumbersButton_);
    r3->addWidget(separatorBox_);
    r3->addWidget(titleRowBox_);
    r3->addStretch(1);
    layout->addLayout(r3);
    layout->addWidget(label("行尾：", "Label20", this));
    auto* r5 = new QHBoxLayout;
    r5->addWidget(label("自定义：", "Label22", this));
    tailEdit_ = named(new QLineEdit(this), objectNameOf(Entry::TailText));
    r5->addWidget(tailEdit_, 1);
    layout->addLayout(r5);
    // Blanks go before the head and tail are added.
    auto* r6 = new QHBoxLayout;
    trimStartBox_ =
        named(new QCheckBox(QStringLiteral("删除行首空白"), this), QStringLiteral("ChkTrimStart"));
    trimEndBox_ = named(new QCheckBox(QStringLiteral("删除行尾空白"), this), QStringLiteral("ChkTrimEnd"));
    r6->addWidget(trimStartBox_);
    r6->addWidget(trimEndBox_);
    r6->addStretch(1);
    layout->addLayout(r6);
    layout->addWidget(label("说明：将文件中的所有行设置为统一的开头或结尾", "Label21", this));
    layout->addStretch(1);
    for (QRadioButton* rule : {customHeadButton_, lineNumbersButton_}) {
        group->addButton(rule);
        // A switch toggles both buttons, one off and one on. Acting only on the one that goes on
        // runs the rule once, for the new choice.
        connect(rule, &QRadioButton::toggled, this, [this, rule](bool on) {
            if (on)
                applyHeadRule(rule == lineNumbersButton_);
        });
    }
    // Comes after the connections, so that its signal runs applyHeadRule(true) and disables the
    // custom head's box. Checked earlier, the button would leave the entries out of step until the
    // first switch.
    lineNumbersButton_->setChecked(true);

    headEdit_->setToolTip(QStringLiteral("每一行开头要有的文字；行首已有的部分不会重复添加"));
    separatorBox_->setToolTip(QStringLiteral("行号与行的内容之间的分隔符"));
    titleRowBox_->setToolTip(QStringLiteral("第一行是标题行：行首写上“行号”，从第二行起编号 1、2、3…"));
    tailEdit_->setToolTip(QStringLiteral("每一行末尾要有的文字；行尾已有的部分不会重复添加"));
    trimStartBox_->setToolTip(
        QStringLiteral("先删除每行开头的空格、TAB 和全角空格，再加行首；只勾选它时只删除空白"));
    trimEndBox_->setToolTip(
        QStringLiteral("先删除每行末尾的空格、TAB 和全角空格，再加行尾；只勾选它时只删除空白"));
}

QString HeadTailPanelWidget::caption() const
{
    return QStringLiteral("设置行首行尾");
}

Panel HeadTailPanelWidget::read() const
{
    using Separator = HeadTailPanel::Separator;
    const int index = separatorBox_->currentIndex();
    // The values stand in the order of HeadTailPanel's members. An index other than 0 or 1, such
    // as the -1 of a box with nothing selected, gives Separator::None.
    HeadTailPanel p{lineNumbersButton_->isChecked(), utf8(headEdit_->text()),
                    index == 0   ? Separator::Tab
                    : index == 1 ? Separator::Space
                                 : Separator::None,
                    titleRowBox_->isChecked(), utf8(tailEdit_->text())};
    p.trimStart = trimStartBox_->isChecked();
    p.trimEnd = trimEndBox_->isChecked();
    return p;
}

// Setting a radio button from a stored value also emits toggled when it changes the choice, so the
// enabled entries follow without further code.
QList<StoredValue> HeadTailPanelWidget::storedValues()
{
    return {storedText(headEdit_),
            storedText(tailEdit_),
            storedIndex(separatorBox_),
            storedCheck(titleRowBox_),
            storedChoice(customHeadButton_, lineNumbersButton_),
            storedCheck(trimStartBox_),
            storedCheck(trimEndBox_)};
}

void HeadTailPanelWidget::applyHeadRule(bool lineNumbers)
{
    headEdit_->setEnabled(!lineNumbers);
    separatorBox_->setEnabled(lineNumbers);
    titleRowBox_->setEnabled(lineNumbers);
}

} // namespace lindquay
