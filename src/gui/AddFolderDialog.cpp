#include "gui/AddFolderDialog.h"

#include "gui/Dialogs.h"
#include "gui/FolderPicker.h"
#include "gui/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lindquay {

namespace {

template <class T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

AddFolderDialog::AddFolderDialog(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("FrmPath"));
    setWindowTitle(QStringLiteral("选择目录："));
    setModal(true);

    Label1 = named(new QLabel(QStringLiteral("添加文档的目录："), this), "Label1");
    txtFolder = named(new QLineEdit(this), "txtFolder");
    CmdFolder = named(new QToolButton(this), "CmdFolder");
    CmdFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    ChkSubdir = named(new QCheckBox(QStringLiteral("包括该目录子目录中的文档"), this), "ChkSubdir");
    Label2 = named(new QLabel(QStringLiteral("包括以下文件后缀："), this), "Label2");
    LstExt = named(new QListWidget(this), "LstExt");
    LstExt->addItem(QStringLiteral("*.txt"));
    CmdAdd = named(new QPushButton(QStringLiteral("添加"), this), "CmdAdd");
    CmdRemove = named(new QPushButton(QStringLiteral("移除"), this), "CmdRemove");
    CmdCancel = named(new QPushButton(QStringLiteral("取消"), this), "CmdCancel");
    CmdOK = named(new QPushButton(QStringLiteral("确定"), this), "CmdOK");
    CmdOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtFolder, 1);
    folderRow->addWidget(CmdFolder);
    layout->addLayout(folderRow);
    layout->addWidget(ChkSubdir);
    layout->addWidget(Label2);
    auto* extRow = new QHBoxLayout;
    extRow->addWidget(LstExt, 1);
    auto* extButtons = new QVBoxLayout;
    extButtons->addWidget(CmdAdd);
    extButtons->addWidget(CmdRemove);
    extButtons->addStretch(1);
    extRow->addLayout(extButtons);
    layout->addLayout(extRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CmdOK);
    buttons->addWidget(CmdCancel);
    layout->addLayout(buttons);
    LstExt->setMinimumWidth(260);
    LstExt->setFixedHeight(110);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CmdAdd, &QPushButton::clicked, this, &AddFolderDialog::CmdAdd_Click);
    connect(CmdRemove, &QPushButton::clicked, this, &AddFolderDialog::CmdRemove_Click);
    connect(CmdFolder, &QToolButton::clicked, this, &AddFolderDialog::CmdFolder_Click);
    connect(CmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(CmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    const QString stored = openSettings()->value(QStringLiteral("Path/Path"), QString()).toString();
    txtFolder->setText(QFileInfo(stored).isDir() ? stored : QString());
}

AddFolderDialog::~AddFolderDialog()
{
    openSettings()->setValue(QStringLiteral("Path/Path"), txtFolder->text());
}

QStringList AddFolderDialog::patterns() const
{
    QStringList result;
    for (int i = 0; i < LstExt->count(); ++i)
        result << LstExt->item(i)->text();
    return result;
}

void AddFolderDialog::CmdAdd_Click()
{
    bool ok = false;
    const QString answer = dialogs_.getText(this, kAppTitle, QStringLiteral("请输入文件反缀：\n\t如“*.htm”"),
                                            QStringLiteral("*."), &ok);
    if (!ok)
        return;
    if (answer.contains(QLatin1Char('?'))) {
        dialogs_.message(this, QStringLiteral("文件名不能包括“?”！"), QMessageBox::Information);
        return;
    }
    if (!answer.startsWith(QLatin1String("*.")) || answer.size() <= 2)
        return;
    for (int i = 0; i < LstExt->count(); ++i) {
        if (LstExt->item(i)->text().compare(answer, Qt::CaseInsensitive) == 0)
            return;
    }
    LstExt->addItem(answer);
}

void AddFolderDialog::CmdRemove_Click()
{
    const auto selected = LstExt->selectedItems();
    if (selected.isEmpty()) {
        dialogs_.message(this, QStringLiteral("请选择要移除的文件后缀类型。"), QMessageBox::Information);
        return;
    }
    delete LstExt->takeItem(LstExt->row(selected.first()));
}

void AddFolderDialog::CmdFolder_Click()
{
    txtFolder->setText(pickFolder(dialogs_, this, QStringLiteral("请选择一个文件夹")));
}

} // namespace lindquay
