#include "gui/panels/SplitPanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "gui/FolderPicker.h"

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
    txtLines = named(new QLineEdit(this), objectNameOf(Entry::LinesPerPiece));
    txtLines->setFixedWidth(80);
    r1->addWidget(txtLines);
    r1->addWidget(label("行拆分为一个文件", "Label5", this));
    r1->addStretch(1);
    auto* r2 = row(1);
    r2->addWidget(label("前", "Label3", this));
    txtHeadLines = named(new QLineEdit(QStringLiteral("0"), this), objectNameOf(Entry::TitleLines));
    txtHeadLines->setFixedWidth(80);
    r2->addWidget(txtHeadLines);
    r2->addWidget(label("作为标题行（在拆分结果文件中存在）", "Label4", this));
    r2->addStretch(1);
    grid->addWidget(label("拆分后的新文件输入目录：", "Label1", this), 2, 0);
    auto* r4 = row(3);
    txtSplitOutDir = named(new QLineEdit(this), objectNameOf(Entry::OutputDir));
    r4->addWidget(txtSplitOutDir, 1);
    CmdSplitOutDir = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("CmdSplitOutDir"));
    CmdSplitOutDir->setFixedWidth(40);
    r4->addWidget(CmdSplitOutDir);
    connect(CmdSplitOutDir, &QPushButton::clicked, this, &SplitPanelWidget::CmdSplitOutDir_Click);
    auto* r5 = row(4);
    r5->addWidget(label("新文件命名规则：", "Label23", this));
    auto* group = new QButtonGroup(this);
    OptNewName[0] =
        named(new QRadioButton(QStringLiteral("源文件名加数字序号"), this), QStringLiteral("OptNewName0"));
    OptNewName[1] =
        named(new QRadioButton(QStringLiteral("提取新文件首行前"), this), QStringLiteral("OptNewName1"));
    txtNewName = named(new QLineEdit(this), objectNameOf(Entry::NameLength));
    txtNewName->setFixedWidth(60);
    for (int i = 0; i < 2; ++i) {
        group->addButton(OptNewName[i], i);
        connect(OptNewName[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                applyNewNameRule(i);
        });
    }
    r5->addWidget(OptNewName[0]);
    r5->addWidget(OptNewName[1]);
    r5->addWidget(txtNewName);
    r5->addWidget(label("字符作为文件名", "Label24", this));
    r5->addStretch(1);
    OptNewName[1]->setChecked(true);
    grid->setRowStretch(5, 1);

    txtLines->setToolTip(QStringLiteral("每个新文件的行数，标题行不算在内（至少为 1）"));
    txtHeadLines->setToolTip(
        QStringLiteral("源文件开头的几行作为标题行，写在每个新文件的开头（0 表示没有标题行）"));
    txtSplitOutDir->setToolTip(QStringLiteral("新文件写入的文件夹；不存在时会逐级创建"));
    txtNewName->setToolTip(QStringLiteral("取新文件首行的前几个字符作为它的文件名"));

    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {txtLines, txtHeadLines, txtNewName})
        digits->install(box);
}

QString SplitPanelWidget::caption() const
{
    return QStringLiteral("文本文件拆分");
}

Panel SplitPanelWidget::read() const
{
    return SplitPanel{utf8(txtLines->text()), utf8(txtHeadLines->text()), localPath(txtSplitOutDir->text()),
                      OptNewName[1]->isChecked(), utf8(txtNewName->text())};
}

QList<StoredValue> SplitPanelWidget::storedValues()
{
    return {storedText(QStringLiteral("txtNewName"), txtNewName),
            storedText(QStringLiteral("txtLines"), txtLines),
            {QStringLiteral("OptNewName"), QStringLiteral("1"),
             [this](const QString& text) { OptNewName[wholeNumber(text, 1) != 0 ? 1 : 0]->setChecked(true); },
             [this] { return OptNewName[1]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }}};
}

void SplitPanelWidget::applyNewNameRule(int index)
{
    txtNewName->setEnabled(index == 1);
    if (index == 1 && formLoaded_)
        txtNewName->setFocus(Qt::MouseFocusReason);
}

void SplitPanelWidget::CmdSplitOutDir_Click()
{
    txtSplitOutDir->setText(pickFolder(dialogs_, window(), QStringLiteral("请选择一个文件夹")));
}

} // namespace lindquay
