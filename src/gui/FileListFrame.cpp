/*
 * Holds the list of files to process, whose only store is the item texts of the list box: there is
 * no second copy to keep in step. The open dialog, a saved list, a chosen folder and a drop from
 * the file manager each build a batch of paths that ends in appendFiles. Removing and sorting
 * empty the list and fill it again, while moving rewrites the texts in place and then restores the
 * selection. The count label follows the model's own signals, so code that changes the list needs
 * no call to updateCount. Folder searches take their patterns and subfolder choice from one
 * add-folder dialog, made on first use and kept until closeAddFolderDialog.
 */
#include "gui/FileListFrame.h"

#include "filelist/FolderWalk.h"
#include "gui/AddFolderDialog.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/FileListBox.h"
#include "gui/SaveFile.h"

#include <QAction>
#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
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
    // Qt keeps override cursors on a stack, so each one set here must be restored exactly once;
    // the destructor does that on every way out of the scope.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away one set elsewhere.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

FileListFrame::FileListFrame(Dialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("待处理文件"), parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("FrameTop"));
    auto* layout = new QHBoxLayout(this);
    list_ = named(new FileListBox(this), QStringLiteral("LstFiles"));
    list_->setMinimumSize(200, 80);
    layout->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    const auto button = [&](const char* caption, const QString& name, const char* tip) {
        auto* b = named(new QPushButton(QString::fromUtf8(caption), this), name);
        b->setToolTip(QString::fromUtf8(tip));
        buttons->addWidget(b);
        return b;
    };
    addFilesButton_ = button("添加文件", QStringLiteral("CmdFile0"), "把选择的文件加到列表末尾（Ctrl+O）");
    addFolderButton_ =
        button("添加目录", QStringLiteral("CmdFile1"), "把一个文件夹中后缀相符的文件加到列表末尾");
    removeFilesButton_ = button("移除文件", QStringLiteral("CmdFile2"), "从列表中移除选中的文件（Delete）");
    clearListButton_ = button("清空列表", QStringLiteral("Command2"), "移除列表中的所有文件");
    buttons->addStretch(1);
    countLabel_ = named(new QLabel(this), QStringLiteral("lblFileCount"));
    buttons->addWidget(countLabel_);
    layout->addLayout(buttons);
    connect(addFilesButton_, &QPushButton::clicked, this, &FileListFrame::addFiles);
    connect(addFolderButton_, &QPushButton::clicked, this, &FileListFrame::addFolder);
    connect(removeFilesButton_, &QPushButton::clicked, this, &FileListFrame::removeSelected);
    connect(clearListButton_, &QPushButton::clicked, this, &FileListFrame::clearList);

    // The shortcut works wherever the focus is in the window, not just in this frame. Its handler
    // tests isEnabled because the frame is disabled as a whole while a job runs, and the list must
    // not grow then.
    auto* open = new QShortcut(QKeySequence::Open, this);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, [this] {
        if (isEnabled())
            addFiles();
    });
    connect(list_, &FileListBox::deletePressed, this, &FileListFrame::removeSelected);
    // Three signals are needed: adding a batch reports rowsInserted, single removals report
    // rowsRemoved, and clear() reports modelReset and no removed rows. Without the last, the label
    // would keep the old number after the list is emptied.
    connect(list_->model(), &QAbstractItemModel::rowsInserted, this, &FileListFrame::updateCount);
    connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &FileListFrame::updateCount);
    connect(list_->model(), &QAbstractItemModel::modelReset, this, &FileListFrame::updateCount);
    // No signal has fired for the empty list yet, so the label gets its first text here.
    updateCount();

    listMenu_ = named(new QMenu(QStringLiteral("mnuPopup"), this), QStringLiteral("mnuPopup"));
    moveUpAction_ = listMenu_->addAction(QStringLiteral("上移"));
    moveUpAction_->setObjectName(QStringLiteral("mnuUp"));
    moveDownAction_ = listMenu_->addAction(QStringLiteral("下移"));
    moveDownAction_->setObjectName(QStringLiteral("mnuDown"));
    moveUpAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    moveDownAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    // The list itself takes the keys; the menu only shows them.
    moveUpAction_->setShortcutContext(Qt::WidgetShortcut);
    moveDownAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(moveUpAction_, &QAction::triggered, this, [this] { moveSelected(-1); });
    connect(moveDownAction_, &QAction::triggered, this, [this] { moveSelected(1); });
    listMenu_->addSeparator();
    sortAction_ = named(listMenu_->addAction(QStringLiteral("按名称排序")), QStringLiteral("mnuSortByName"));
    connect(sortAction_, &QAction::triggered, this, &FileListFrame::sortByName);
    listMenu_->addSeparator();
    QAction* openListAction =
        named(listMenu_->addAction(QStringLiteral("打开列表…")), QStringLiteral("mnuOpenList"));
    connect(openListAction, &QAction::triggered, this, &FileListFrame::openList);
    saveListAction_ = named(listMenu_->addAction(QStringLiteral("保存列表…")), QStringLiteral("mnuSaveList"));
    connect(saveListAction_, &QAction::triggered, this, &FileListFrame::saveList);
    connect(list_, &FileListBox::rightPressed, this, &FileListFrame::showListMenu);
    connect(list_, &FileListBox::moveRequested, this, &FileListFrame::moveSelected);
    connect(list_, &FileListBox::urlsDropped, this, &FileListFrame::addDropped);
}

FileListFrame::~FileListFrame()
{
    // The list empties itself as it goes, after this part of the object is gone: it must not report here.
    disconnect(list_->model(), nullptr, this, nullptr);
    closeAddFolderDialog();
}

// May be called more than once: the window calls it on closing and the destructor calls it again.
// Clearing the pointer makes the second delete harmless and lets addFolderDialog() build a new
// dialog if one is asked for later.
void FileListFrame::closeAddFolderDialog()
{
    delete addFolderDialog_;
    addFolderDialog_ = nullptr;
}

// Adds the batch with one call, hence one rowsInserted and one count update. An empty batch
// changes nothing, so callers need not test for it.
void FileListFrame::appendFiles(const QStringList& paths)
{
    list_->addItems(paths);
}

QStringList FileListFrame::listedFiles() const
{
    QStringList result;
    for (int i = 0; i < list_->count(); ++i)
        result << list_->item(i)->text();
    return result;
}

void FileListFrame::updateCount()
{
    countLabel_->setText(QStringLiteral("共 %1 个文件").arg(list_->count()));
}

void FileListFrame::addFiles()
{
    appendFiles(dialogs_.openFileNames(window(), QStringLiteral("新增"), QString::fromUtf8(kTextFileFilter)));
}

// Rebuilds the list from the unselected entries. With five entries and rows 1 and 3 selected,
// entries 0, 2 and 4 stay, and the current row becomes min(1, 2) = 1, which is the old entry 2.
void FileListFrame::removeSelected()
{
    const QList<int> rows = list_->selectedRows();
    if (rows.isEmpty())
        return;
    // The list is built anew from what stays: taking out thousands of scattered entries one by one would
    // take seconds.
    QStringList kept;
    kept.reserve(list_->count() - rows.size());
    // Walks the list and the selected rows side by side; next only moves forward, so this relies
    // on selectedRows() being in ascending order.
    for (int i = 0, next = 0; i < list_->count(); ++i) {
        if (next < rows.size() && rows[next] == i)
            ++next;
        else
            kept << list_->item(i)->text();
    }
    list_->clear();
    list_->addItems(kept);
    // The current row lands where the first removed entry stood, or on the last entry if the list
    // is now shorter than that. NoUpdate leaves it unselected, so pressing Delete again does not
    // remove a further file.
    if (!kept.isEmpty())
        list_->setCurrentRow(std::min(rows.first(), static_cast<int>(kept.size()) - 1),
                             QItemSelectionModel::NoUpdate);
}

void FileListFrame::clearList()
{
    // A few files are listed again quickly; a folder's worth is not.
    constexpr int kAskAbove = 10;
    // Ten entries are cleared at once; eleven bring up the question.
    if (list_->count() > kAskAbove &&
        !dialogs_.question(
            window(),
            QStringLiteral("要从列表中移除全部 %1 个文件吗？（文件本身不受影响）").arg(list_->count())))
        return;
    list_->clear();
}

// Sets the state of the actions just before the menu appears, as nothing else keeps them up to
// date. Opening a list is possible at all times, since it also makes sense for an empty one.
// popup() returns at once; the chosen action runs later through its own connection.
void FileListFrame::showListMenu(const QPoint& globalPos)
{
    const bool any = !list_->selectedItems().isEmpty();
    moveUpAction_->setEnabled(any);
    moveDownAction_->setEnabled(any);
    sortAction_->setEnabled(list_->count() > 1);
    saveListAction_->setEnabled(list_->count() > 0);
    listMenu_->popup(globalPos);
}

// Compares file names first, so the folder matters only between equal names: b/文件2.txt comes
// before a/文件10.txt, but a/x.txt before b/x.txt. Numeric mode makes 2 sort before 10. Entries
// equal in both comparisons, such as a path listed twice, keep their order because the sort is
// stable. Refilling the list drops the selection.
void FileListFrame::sortByName()
{
    QStringList paths = listedFiles();
    QCollator natural(QLocale(QLocale::Chinese, QLocale::China));
    natural.setNumericMode(true);
    natural.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(paths.begin(), paths.end(), [&](const QString& a, const QString& b) {
        const int byName = natural.compare(QFileInfo(a).fileName(), QFileInfo(b).fileName());
        return byName != 0 ? byName < 0 : natural.compare(a, b) < 0;
    });
    list_->clear();
    list_->addItems(paths);
}

// Writes each path followed by a line feed, the last one included, which is the form openList
// reads back. An empty file name from the dialog ends the method without writing.
void FileListFrame::saveList()
{
    const QString path = dialogs_.saveFileName(window(), QStringLiteral("保存列表"),
                                               QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    for (const QString& file : listedFiles())
        bytes += file.toUtf8() + '\n';
    QString reason;
    if (!saveWhole(path, bytes, &reason))
        dialogs_.message(window(), QStringLiteral("保存列表“%1”失败：%2").arg(path, reason),
                         QMessageBox::Warning);
}

void FileListFrame::openList()
{
    const QStringList chosen = dialogs_.openFileNames(window(), QStringLiteral("打开列表"),
                                                      QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (chosen.isEmpty())
        return;
    // Paths from all the chosen files are gathered here first and appended after the last one. If
    // the second of three lists cannot be opened or decoded, nothing from the first is added
    // either.
    QStringList paths;
    for (const QString& listFile : chosen) {
        QFile file(listFile);
        if (!file.open(QIODevice::ReadOnly)) {
            dialogs_.message(window(),
                             QStringLiteral("打开列表“%1”失败：%2").arg(listFile, file.errorString()),
                             QMessageBox::Warning);
            return;
        }
        const QByteArray bytes = file.readAll();
        // Stateless makes a multi-byte sequence cut off at the end of the file count as an error
        // instead of being held back for a next call that never comes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        // Zero bytes are valid UTF-8, so the decoder alone would accept plain Latin text stored as
        // UTF-16; the second test turns it away.
        if (utf8.hasError() || bytes.contains('\0')) {
            dialogs_.message(
                window(),
                QStringLiteral("打开列表“%1”失败：不是 UTF-8 编码的文件列表（每行一个路径）").arg(listFile),
                QMessageBox::Warning);
            return;
        }
        // Both line endings are read: "a\r\nb\n" splits into "a\r", "b" and "", which gives the
        // paths a and b.
        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Tested on every line, so a byte order mark is also removed where several lists were
            // joined into one file.
            if (line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            // Trimming serves only the test for a blank line; the path itself keeps its spaces,
            // which may belong to the file name.
            if (!line.trimmed().isEmpty())
                paths << line;
        }
    }
    appendFiles(paths);
}

// Works on copies of the texts, the selection flags and the current row, then writes the result
// back. The step must be -1 or +1. With A B C D E, rows 0, 1 and 3 selected and step -1, A and B
// are held at the top, D changes places with C, and the result is A B D C E with rows 0 to 2
// selected.
void FileListFrame::moveSelected(int step)
{
    const QList<int> rows = list_->selectedRows();
    if (rows.isEmpty())
        return;
    const int count = list_->count();
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << list_->item(i)->text();
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (const int row : rows)
        selected[static_cast<std::size_t>(row)] = true;
    int currentNow = list_->currentRow();

    // Each selected entry moves one place, past its unselected neighbour; a run of selected entries that has
    // reached the end of the list stays where it is. Going through the entries from the end they move
    // towards, each neighbour has already moved when its turn comes.
    int edge = step < 0 ? 0 : count - 1;
    for (int k = 0; k < rows.size(); ++k) {
        const int row = step < 0 ? rows[k] : rows[rows.size() - 1 - k];
        // edge is the outermost row still free to move into. A selected entry already there cannot
        // move, so the edge shifts inwards behind it: in the example above it goes from 0 to 1 to
        // 2. Any other row has an unselected neighbour in the direction of the step, which keeps
        // the target within the list.
        if (row == edge) {
            edge -= step;
            continue;
        }
        const int to = row + step;
        texts.swapItemsAt(row, to);
        selected[static_cast<std::size_t>(row)] = false;
        selected[static_cast<std::size_t>(to)] = true;
        // The current row follows its entry, whether that entry is a selected one or the neighbour
        // pushed the other way. With no current entry it is -1 and matches neither row.
        if (currentNow == row)
            currentNow = to;
        else if (currentNow == to)
            currentNow = row;
    }

    // The texts go back in one pass and the selection in one go: fast for thousands of entries too.
    for (int i = 0; i < count; ++i) {
        QListWidgetItem* entry = list_->item(i);
        // Unchanged rows are skipped, as each setText makes the view update. The tooltip shows the
        // path too, so it has to change along with the text.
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
        // Joins neighbouring selected rows into one range, so rows 0, 1 and 2 become a single
        // range and not three.
        int end = i;
        while (end + 1 < count && selected[static_cast<std::size_t>(end + 1)])
            ++end;
        selection.select(list_->model()->index(i, 0), list_->model()->index(end, 0));
        i = end + 1;
    }
    // NoUpdate sets the current row without touching the selection, which the next statement
    // replaces as a whole.
    if (currentNow >= 0)
        list_->setCurrentRow(currentNow, QItemSelectionModel::NoUpdate);
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (currentNow >= 0)
        list_->scrollToItem(list_->item(currentNow));
}

void FileListFrame::addDropped(const QList<QUrl>& urls)
{
    // One walk for the folders of a drop: a file that two of them reach is added once.
    const std::vector<std::string> patterns = folderPatterns();
    std::vector<std::string> found;
    FolderWalk walk(patterns, found);
    QStringList paths;
    // Files and folder contents go into paths as they are met, so the drop's order is kept: a
    // file, a folder with two matches and another file give four entries in that sequence.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir()) {
            paths << path;
            continue;
        }
        // Without patterns a folder adds nothing, but files dropped along with it are still taken;
        // their own names are not matched against the patterns.
        if (patterns.empty())
            continue;
        const WaitCursor busy;
        // found grows through the whole loop because all folders share one walk. Its size before
        // the walk marks where this folder's files begin, so earlier ones are not added again.
        const std::size_t before = found.size();
        walkFolder(walk, path, addFolderDialog()->includesSubfolders());
        for (std::size_t i = before; i < found.size(); ++i)
            paths << fromLocalPath(found[i]);
    }
    appendFiles(paths);
}

AddFolderDialog* FileListFrame::addFolderDialog()
{
    if (!addFolderDialog_)
        addFolderDialog_ = new AddFolderDialog(dialogs_, this);
    return addFolderDialog_;
}

// Cancelling and a blank folder name both end here with the list unchanged. The dialog object
// outlives exec, so its fields can be read afterwards.
void FileListFrame::addFolder()
{
    AddFolderDialog* dialog = addFolderDialog();
    const bool accepted = dialogs_.exec(*dialog) == QDialog::Accepted;
    const QString folder = dialog->folder();
    if (!accepted || folder.trimmed().isEmpty())
        return;
    addFolderFiles(folder, dialog->includesSubfolders());
}

// Creates the dialog if there is none yet, so a drop works even when the dialog has never been
// opened.
std::vector<std::string> FileListFrame::folderPatterns()
{
    std::vector<std::string> patterns;
    for (const QString& p : addFolderDialog()->patterns())
        patterns.push_back(utf8(p));
    return patterns;
}

// Takes folder by value because it may add the closing slash: "/data/txt" becomes "/data/txt/",
// while "/" stays as it is.
void FileListFrame::walkFolder(FolderWalk& walk, QString folder, bool subfolders)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (subfolders)
        walk.recursive(localPath(folder));
    else
        walk.flat(localPath(folder));
}

void FileListFrame::addFolderFiles(const QString& folder, bool subfolders)
{
    const std::vector<std::string> patterns = folderPatterns();
    if (patterns.empty())
        return;
    // Lives until the method returns, so the busy pointer also covers filling the list.
    const WaitCursor busy;
    std::vector<std::string> found;
    FolderWalk walk(patterns, found);
    walkFolder(walk, folder, subfolders);
    // In one insertion: thousands of files cost one update of the list and its count.
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(found.size()));
    for (const std::string& f : found)
        paths << fromLocalPath(f);
    appendFiles(paths);
}

} // namespace lindquay
