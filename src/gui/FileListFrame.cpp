#include "gui/FileListFrame.h"

#include "filelist/FolderWalk.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/FileListBox.h"
#include "gui/FrmPath.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace lindquay {

namespace {

int selectedRow(const QListWidget* list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// The busy pointer while a folder is walked; no job runs while the list takes input.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

void swapTexts(QListWidget* list, int a, int b)
{
    const QString text = list->item(a)->text();
    list->item(a)->setText(list->item(b)->text());
    list->item(b)->setText(text);
}

} // namespace

FileListFrame::FileListFrame(Dialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("待处理文件"), parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("FrameTop"));
    auto* layout = new QHBoxLayout(this);
    LstFiles = named(new FileListBox(this), QStringLiteral("LstFiles"));
    LstFiles->setMinimumSize(420, 170);
    layout->addWidget(LstFiles, 1);
    auto* buttons = new QVBoxLayout;
    const char* captions[] = {"添加文件", "添加目录", "移除文件"};
    for (int i = 0; i < 3; ++i) {
        CmdFile[i] =
            named(new QPushButton(QString::fromUtf8(captions[i]), this), QStringLiteral("CmdFile%1").arg(i));
        buttons->addWidget(CmdFile[i]);
        connect(CmdFile[i], &QPushButton::clicked, this, [this, i] { CmdFile_Click(i); });
    }
    Command2 = named(new QPushButton(QStringLiteral("清空列表"), this), QStringLiteral("Command2"));
    buttons->addWidget(Command2);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(Command2, &QPushButton::clicked, this, &FileListFrame::Command2_Click);

    mnuPopup = named(new QMenu(QStringLiteral("mnuPopup"), this), QStringLiteral("mnuPopup"));
    mnuUp = mnuPopup->addAction(QStringLiteral("上移"));
    mnuUp->setObjectName(QStringLiteral("mnuUp"));
    mnuDown = mnuPopup->addAction(QStringLiteral("下移"));
    mnuDown->setObjectName(QStringLiteral("mnuDown"));
    connect(mnuUp, &QAction::triggered, this, &FileListFrame::mnuUp_Click);
    connect(mnuDown, &QAction::triggered, this, &FileListFrame::mnuDown_Click);
    connect(LstFiles, &FileListBox::rightPressed, this, &FileListFrame::showListMenu);
    connect(LstFiles, &FileListBox::urlsDropped, this, &FileListFrame::LstFiles_Drop);
}

FileListFrame::~FileListFrame()
{
    closeAddFolderDialog();
}

void FileListFrame::closeAddFolderDialog()
{
    delete frmPath_;
    frmPath_ = nullptr;
}

void FileListFrame::appendFiles(const QStringList& paths)
{
    LstFiles->addItems(paths);
}

QStringList FileListFrame::listedFiles() const
{
    QStringList result;
    for (int i = 0; i < LstFiles->count(); ++i)
        result << LstFiles->item(i)->text();
    return result;
}

void FileListFrame::CmdFile_Click(int index)
{
    switch (index) {
    case 0:
        appendFiles(dialogs_.openFileNames(window(), QStringLiteral("新增"),
                                           QStringLiteral("文本文件 (*.txt);;所有文件 (*)")));
        break;
    case 1:
        addFolder();
        break;
    case 2:
        if (const auto selected = LstFiles->selectedItems(); !selected.isEmpty())
            delete LstFiles->takeItem(LstFiles->row(selected.first()));
        break;
    default:
        break;
    }
}

void FileListFrame::Command2_Click()
{
    LstFiles->clear();
}

void FileListFrame::showListMenu(const QPoint& globalPos)
{
    const bool any = !LstFiles->selectedItems().isEmpty();
    mnuUp->setEnabled(any);
    mnuDown->setEnabled(any);
    mnuPopup->popup(globalPos);
}

void FileListFrame::mnuUp_Click()
{
    const int i = selectedRow(LstFiles);
    if (i > 0)
        swapTexts(LstFiles, i - 1, i);
}

void FileListFrame::mnuDown_Click()
{
    const int i = selectedRow(LstFiles);
    if (i >= 0 && i < LstFiles->count() - 1)
        swapTexts(LstFiles, i, i + 1);
}

void FileListFrame::LstFiles_Drop(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            LstFiles->addItem(url.toLocalFile());
    }
}

void FileListFrame::AddListFile(QListWidget* Lst, QString& StrPath, const QString& StrExt2)
{
    std::vector<std::string> found;
    std::string path = localPath(StrPath);
    lindquay::AddListFile(found, path, utf8(StrExt2));
    StrPath = fromLocalPath(path);
    for (const std::string& f : found)
        Lst->addItem(fromLocalPath(f));
}

void FileListFrame::addFolder()
{
    if (!frmPath_)
        frmPath_ = new FrmPath(dialogs_, this);
    dialogs_.exec(*frmPath_);
    QString folder = frmPath_->txtFolder->text();
    const bool subfolders = frmPath_->ChkSubdir->checkState() != Qt::Unchecked;
    std::vector<std::string> patterns;
    for (const QString& p : frmPath_->patterns())
        patterns.push_back(utf8(p));
    const QString extensions = QString::fromStdString(extensionString(patterns));
    if (frmPath_->PathCancel || patterns.empty() || folder.trimmed().isEmpty())
        return;
    const WaitCursor busy;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (subfolders) {
        AddListFile(LstFiles, folder, extensions);
    } else {
        std::vector<std::string> found;
        flatWalk(localPath(folder), utf8(extensions), found);
        for (const std::string& f : found)
            LstFiles->addItem(fromLocalPath(f));
    }
}

} // namespace lindquay
