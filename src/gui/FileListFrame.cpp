#include "gui/FileListFrame.h"

#include "filelist/FolderWalk.h"
#include "gui/AddFolderDialog.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/FileListBox.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace lindquay {

namespace {

// The busy pointer while a folder is walked; no job runs while the list takes input.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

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
    lblFileCount = named(new QLabel(this), QStringLiteral("lblFileCount"));
    buttons->addWidget(lblFileCount);
    layout->addLayout(buttons);
    connect(Command2, &QPushButton::clicked, this, &FileListFrame::Command2_Click);
    CmdFile[0]->setToolTip(QStringLiteral("把选择的文件加到列表末尾（Ctrl+O）"));
    CmdFile[1]->setToolTip(QStringLiteral("把一个文件夹中后缀相符的文件加到列表末尾"));
    CmdFile[2]->setToolTip(QStringLiteral("从列表中移除选中的文件（Delete）"));
    Command2->setToolTip(QStringLiteral("移除列表中的所有文件"));

    auto* open = new QShortcut(QKeySequence::Open, this);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, [this] {
        if (isEnabled())
            CmdFile_Click(0);
    });
    connect(LstFiles, &FileListBox::deletePressed, this, &FileListFrame::removeSelected);
    connect(LstFiles->model(), &QAbstractItemModel::rowsInserted, this, &FileListFrame::updateCount);
    connect(LstFiles->model(), &QAbstractItemModel::rowsRemoved, this, &FileListFrame::updateCount);
    connect(LstFiles->model(), &QAbstractItemModel::modelReset, this, &FileListFrame::updateCount);
    updateCount();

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
    // The list empties itself as it goes, after this part of the object is gone: it must not report here.
    disconnect(LstFiles->model(), nullptr, this, nullptr);
    closeAddFolderDialog();
}

void FileListFrame::closeAddFolderDialog()
{
    delete addFolderDialog_;
    addFolderDialog_ = nullptr;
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

void FileListFrame::updateCount()
{
    lblFileCount->setText(QStringLiteral("共 %1 个文件").arg(LstFiles->count()));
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
        removeSelected();
        break;
    default:
        break;
    }
}

void FileListFrame::removeSelected()
{
    const QList<int> rows = LstFiles->selectedRows();
    if (rows.isEmpty())
        return;
    // The list is built anew from what stays: taking out thousands of scattered entries one by one would
    // take seconds.
    QStringList kept;
    kept.reserve(LstFiles->count() - rows.size());
    for (int i = 0, next = 0; i < LstFiles->count(); ++i) {
        if (next < rows.size() && rows[next] == i)
            ++next;
        else
            kept << LstFiles->item(i)->text();
    }
    LstFiles->clear();
    LstFiles->addItems(kept);
    if (!kept.isEmpty())
        LstFiles->setCurrentRow(std::min(rows.first(), static_cast<int>(kept.size()) - 1),
                                QItemSelectionModel::NoUpdate);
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
    moveSelected(-1);
}

void FileListFrame::mnuDown_Click()
{
    moveSelected(1);
}

void FileListFrame::moveSelected(int step)
{
    const QList<int> rows = LstFiles->selectedRows();
    if (rows.isEmpty())
        return;
    const int count = LstFiles->count();
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << LstFiles->item(i)->text();
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (const int row : rows)
        selected[static_cast<std::size_t>(row)] = true;
    int currentNow = LstFiles->currentRow();

    // Each selected entry moves one place, past its unselected neighbour; a run of selected entries that has
    // reached the end of the list stays where it is. Going through the entries from the end they move
    // towards, each neighbour has already moved when its turn comes.
    int edge = step < 0 ? 0 : count - 1;
    for (int k = 0; k < rows.size(); ++k) {
        const int row = step < 0 ? rows[k] : rows[rows.size() - 1 - k];
        if (row == edge) {
            edge -= step;
            continue;
        }
        const int to = row + step;
        texts.swapItemsAt(row, to);
        selected[static_cast<std::size_t>(row)] = false;
        selected[static_cast<std::size_t>(to)] = true;
        if (currentNow == row)
            currentNow = to;
        else if (currentNow == to)
            currentNow = row;
    }

    // The texts go back in one pass and the selection in one go: fast for thousands of entries too.
    for (int i = 0; i < count; ++i) {
        QListWidgetItem* entry = LstFiles->item(i);
        if (entry->text() != texts[i]) {
            entry->setText(texts[i]);
            entry->setToolTip(texts[i]);
        }
    }
    QItemSelection selection;
    for (int i = 0; i < count;) {
        if (!selected[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < count && selected[static_cast<std::size_t>(end + 1)])
            ++end;
        selection.select(LstFiles->model()->index(i, 0), LstFiles->model()->index(end, 0));
        i = end + 1;
    }
    if (currentNow >= 0)
        LstFiles->setCurrentRow(currentNow, QItemSelectionModel::NoUpdate);
    LstFiles->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (currentNow >= 0)
        LstFiles->scrollToItem(LstFiles->item(currentNow));
}

void FileListFrame::LstFiles_Drop(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            addFolderFiles(path, addFolderDialog()->ChkSubdir->checkState() != Qt::Unchecked);
        else
            LstFiles->addItem(path);
    }
}

void FileListFrame::AddListFile(QListWidget* Lst, QString& StrPath, const QString& StrExt2)
{
    std::vector<std::string> found;
    std::string path = localPath(StrPath);
    lindquay::AddListFile(found, path, utf8(StrExt2));
    StrPath = fromLocalPath(path);
    // In one insertion: thousands of files cost one update of the list and its count.
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(found.size()));
    for (const std::string& f : found)
        paths << fromLocalPath(f);
    Lst->addItems(paths);
}

AddFolderDialog* FileListFrame::addFolderDialog()
{
    if (!addFolderDialog_)
        addFolderDialog_ = new AddFolderDialog(dialogs_, this);
    return addFolderDialog_;
}

void FileListFrame::addFolder()
{
    AddFolderDialog* dialog = addFolderDialog();
    const bool accepted = dialogs_.exec(*dialog) == QDialog::Accepted;
    const QString folder = dialog->txtFolder->text();
    const bool subfolders = dialog->ChkSubdir->checkState() != Qt::Unchecked;
    if (!accepted || folder.trimmed().isEmpty())
        return;
    addFolderFiles(folder, subfolders);
}

void FileListFrame::addFolderFiles(QString folder, bool subfolders)
{
    std::vector<std::string> patterns;
    for (const QString& p : addFolderDialog()->patterns())
        patterns.push_back(utf8(p));
    if (patterns.empty())
        return;
    const QString extensions = QString::fromStdString(extensionString(patterns));
    const WaitCursor busy;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (subfolders) {
        AddListFile(LstFiles, folder, extensions);
    } else {
        std::vector<std::string> found;
        flatWalk(localPath(folder), utf8(extensions), found);
        QStringList paths;
        paths.reserve(static_cast<qsizetype>(found.size()));
        for (const std::string& f : found)
            paths << fromLocalPath(f);
        appendFiles(paths);
    }
}

} // namespace lindquay
