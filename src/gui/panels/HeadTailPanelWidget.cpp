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
    OptLineHeader[0] =
        named(new QRadioButton(QStringLiteral("自定义："), this), QStringLiteral("OptLineHeader0"));
    txtLineHead = named(new QLineEdit(this), objectNameOf(Entry::HeadText));
    r2->addWidget(OptLineHeader[0]);
    r2->addWidget(txtLineHead, 1);
    layout->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    OptLineHeader[1] =
        named(new QRadioButton(QStringLiteral("数字行号加"), this), QStringLiteral("OptLineHeader1"));
    CmbLineHeader = named(new QComboBox(this), QStringLiteral("CmbLineHeader"));
    CmbLineHeader->addItem(QStringLiteral("TAB键"));
    CmbLineHeader->addItem(QStringLiteral("空格"));
    ChkHeaderName = named(new QCheckBox(QStringLiteral("首行标题"), this), objectNameOf(Entry::TitleRow));
    r3->addWidget(OptLineHeader[1]);
    r3->addWidget(CmbLineHeader);
    r3->addWidget(ChkHeaderName);
    r3->addStretch(1);
    layout->addLayout(r3);
    layout->addWidget(label("行尾：", "Label20", this));
    auto* r5 = new QHBoxLayout;
    r5->addWidget(label("自定义：", "Label22", this));
    txtLineTail = named(new QLineEdit(this), objectNameOf(Entry::TailText));
    r5->addWidget(txtLineTail, 1);
    layout->addLayout(r5);
    layout->addWidget(label("说明：将文件中的所有行设置为统一的开头或结尾", "Label21", this));
    layout->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        group->addButton(OptLineHeader[i], i);
        connect(OptLineHeader[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                applyLineHeaderRule(i);
        });
    }
    OptLineHeader[1]->setChecked(true);

    txtLineHead->setToolTip(QStringLiteral("每一行开头要有的文字；行首已有的部分不会重复添加"));
    CmbLineHeader->setToolTip(QStringLiteral("行号与行的内容之间的分隔符"));
    ChkHeaderName->setToolTip(QStringLiteral("第一行是标题行：行首写上“行号”，从第二行起编号 1、2、3…"));
    txtLineTail->setToolTip(QStringLiteral("每一行末尾要有的文字；行尾已有的部分不会重复添加"));
}

QString HeadTailPanelWidget::caption() const
{
    return QStringLiteral("设置行首行尾");
}

Panel HeadTailPanelWidget::read() const
{
    using Separator = HeadTailPanel::Separator;
    const int index = CmbLineHeader->currentIndex();
    return HeadTailPanel{OptLineHeader[1]->isChecked(), utf8(txtLineHead->text()),
                         index == 0   ? Separator::Tab
                         : index == 1 ? Separator::Space
                                      : Separator::None,
                         ChkHeaderName->isChecked(), utf8(txtLineTail->text())};
}

QList<StoredValue> HeadTailPanelWidget::storedValues()
{
    return {
        storedText(QStringLiteral("txtLineHead"), txtLineHead),
        storedText(QStringLiteral("txtLineTail"), txtLineTail),
        // The index of the separator's entry; one the list does not have selects the first.
        {QStringLiteral("CmbLineHeader"), QStringLiteral("0"),
         [this](const QString& text) {
             const int index = wholeNumber(text, 0);
             CmbLineHeader->setCurrentIndex(index >= 0 && index < CmbLineHeader->count() ? index : 0);
         },
         [this] { return QString::number(CmbLineHeader->currentIndex()); }},
        {QStringLiteral("ChkHeaderName"), QStringLiteral("0"),
         [this](const QString& text) { ChkHeaderName->setChecked(wholeNumber(text, 0) == 1); },
         [this] { return ChkHeaderName->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }},
        {QStringLiteral("OptLineHeader"), QStringLiteral("1"),
         [this](const QString& text) { OptLineHeader[wholeNumber(text, 1) != 0 ? 1 : 0]->setChecked(true); },
         [this] { return OptLineHeader[1]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }}};
}

void HeadTailPanelWidget::applyLineHeaderRule(int index)
{
    txtLineHead->setEnabled(index == 0);
    CmbLineHeader->setEnabled(index == 1);
    ChkHeaderName->setEnabled(index == 1);
}

} // namespace lindquay
