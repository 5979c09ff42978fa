/*
 * Collects a folder, a subfolder switch and a list of file patterns, which the caller reads back
 * through the const getters. The widgets themselves hold the state: the getters read them
 * directly, so the choices stay as they were while the object lives. Between objects only the
 * folder survives, read from the settings in the constructor and written in the destructor; the
 * pattern list starts again with "*.txt". Questions and messages go through the Dialogs object,
 * which is kept by reference and so must outlive this dialog.
 */
#include "gui/AddFolderDialog.h"

#include "gui/Controls.h"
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

// Read by the constructor and written by the destructor; both must use the same key or the folder
// is forgotten.
const QString kFolderKey = QStringLiteral("Path/Path");

} // namespace

// With CustomizeWindowHint the title bar gets only what is asked for, here the title and no close
// button.
AddFolderDialog::AddFolderDialog(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("FrmPath"));
    setWindowTitle(QStringLiteral("选择目录"));
    setModal(true);

    auto* folderLabel = label("添加文档的目录：", "Label1", this);
    folderEdit_ = named(new QLineEdit(this), QStringLiteral("txtFolder"));
    auto* browseButton = named(new QToolButton(this), QStringLiteral("CmdFolder"));
    browseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    subfoldersBox_ =
        named(new QCheckBox(QStringLiteral("包括该目录子目录中的文档"), this), QStringLiteral("ChkSubdir"));
    auto* patternsLabel = label("包括以下文件后缀：", "Label2", this);
    patternList_ = named(new QListWidget(this), QStringLiteral("LstExt"));
    patternList_->addItem(QStringLiteral("*.txt"));
    auto* addButton = named(new QPushButton(QStringLiteral("添加"), this), QStringLiteral("CmdAdd"));
    auto* removeButton = named(new QPushButton(QStringLiteral("移除"), this), QStringLiteral("CmdRemove"));
    auto* cancelButton = named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("CmdCancel"));
    auto* okButton = named(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("CmdOK"));
    okButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderLabel);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(browseButton);
    layout->addLayout(folderRow);
    layout->addWidget(subfoldersBox_);
    layout->addWidget(patternsLabel);
    auto* extRow = new QHBoxLayout;
    extRow->addWidget(patternList_, 1);
    auto* extButtons = new QVBoxLayout;
    extButtons->addWidget(addButton);
    extButtons->addWidget(removeButton);
    extButtons->addStretch(1);
    extRow->addLayout(extButtons);
    layout->addLayout(extRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    patternList_->setMinimumWidth(260);
    patternList_->setFixedHeight(110);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(addButton, &QPushButton::clicked, this, &AddFolderDialog::addPattern);
    connect(removeButton, &QPushButton::clicked, this, &AddFolderDialog::removePattern);
    connect(browseButton, &QToolButton::clicked, this, &AddFolderDialog::browseForFolder);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // A remembered folder that has since been removed or renamed is not offered again; the box
    // then starts empty, as it does when nothing was stored yet.
    const QString stored = openSettings()->value(kFolderKey, QString()).toString();
    folderEdit_->setText(QFileInfo(stored).isDir() ? stored : QString());
}

// Saves whatever the box holds, even if the dialog was last cancelled. The text is not checked
// here, since the constructor checks it on the next reading. The child widgets still exist at this
// point, as the base class deletes them later.
AddFolderDialog::~AddFolderDialog()
{
    openSettings()->setValue(kFolderKey, folderEdit_->text());
}

QString AddFolderDialog::folder() const
{
    return folderEdit_->text();
}

bool AddFolderDialog::includesSubfolders() const
{
    return subfoldersBox_->checkState() != Qt::Unchecked;
}

QStringList AddFolderDialog::patterns() const
{
    // The list may be empty, since removePattern() lets the last pattern go.
    QStringList result;
    for (int i = 0; i < patternList_->count(); ++i)
        result << patternList_->item(i)->text();
    return result;
}

void AddFolderDialog::addPattern()
{
    bool ok = false;
    const QString answer = dialogs_.getText(this, kAppTitle, QStringLiteral("请输入文件反缀：\n\t如“*.htm”"),
                                            QStringLiteral("*."), &ok);
    if (!ok)
        return;
    // Comes before the test of the form, so that "a?" gets this message instead of being dropped
    // silently.
    if (answer.contains(QLatin1Char('?'))) {
        dialogs_.message(this, QStringLiteral("文件名不能包括“?”！"), QMessageBox::Information);
        return;
    }
    // The input box starts with "*.", so confirming it unchanged gives 2 characters and adds
    // nothing; "*.c" has 3 and passes.
    if (!answer.startsWith(QLatin1String("*.")) || answer.size() <= 2)
        return;
    // Case does not count: with "*.txt" in the list, "*.TXT" is a duplicate and is dropped without
    // a message.
    for (int i = 0; i < patternList_->count(); ++i) {
        if (patternList_->item(i)->text().compare(answer, Qt::CaseInsensitive) == 0)
            return;
    }
    patternList_->addItem(answer);
}

void AddFolderDialog::removePattern()
{
    const auto selected = patternList_->selectedItems();
    if (selected.isEmpty()) {
        dialogs_.message(this, QStringLiteral("请选择要移除的文件后缀类型。"), QMessageBox::Information);
        return;
    }
    // takeItem() hands the item over to the caller, so it has to be deleted here. The list is left
    // in its default single selection, so the first selected item is the only one.
    delete patternList_->takeItem(patternList_->row(selected.first()));
}

void AddFolderDialog::browseForFolder()
{
    folderEdit_->setText(pickFolder(dialogs_, this, QStringLiteral("请选择一个文件夹")));
}

} // namespace lindquay
