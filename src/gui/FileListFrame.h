#pragma once

#include <QGroupBox>
#include <QStringList>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QUrl;

namespace lindquay {

class AddFolderDialog;
class Dialogs;
class FileListBox;
class FolderWalk;

// The file list "待处理文件": the list box, its four buttons, its pop-up menu, drops from the file manager,
// the add-folder dialog, and a line that tells how many files are listed.
class FileListFrame : public QGroupBox
{
    Q_OBJECT
public:
    explicit FileListFrame(Dialogs& dialogs, QWidget* parent = nullptr);
    ~FileListFrame() override;

    // Appends paths to the list, in order, without any check.
    void appendFiles(const QStringList& paths);
    QStringList listedFiles() const;

    // Destroys the add-folder dialog, which stores its folder.
    void closeAddFolderDialog();

    // "保存列表…": the listed paths into a UTF-8 file, one a line.
    void saveList();
    // "打开列表…": the paths of such a file (one a line; empty lines skipped) at the end of the list.
    void openList();
    // "按名称排序": the entries in natural order of their file names (文件2 before 文件10), then of their
    // paths.
    void sortByName();

private:
    // "添加文件" (Ctrl+O): the files chosen in the open dialog, at the end of the list.
    void addFiles();
    // "添加目录": the matching files of the folder chosen in the add-folder dialog.
    void addFolder();
    // "移除文件" and the Delete key: every selected entry goes.
    void removeSelected();
    // "清空列表": asks first when the list holds more than a few files.
    void clearList();
    void showListMenu(const QPoint& globalPos);
    // "上移" (step -1) and "下移" (+1): the selected entries move one place; the selection moves with them.
    void moveSelected(int step);
    // The list's drop: every local path of the drop, in its order; a folder adds its files as "添加目录"
    // would, with the add-folder dialog's current patterns and subfolder choice.
    void addDropped(const QList<QUrl>& urls);
    AddFolderDialog* addFolderDialog();
    // Appends the matching files of folder (flat, or with every subfolder).
    void addFolderFiles(const QString& folder, bool subfolders);
    // The add-folder dialog's patterns, as a walk takes them.
    std::vector<std::string> folderPatterns();
    void walkFolder(FolderWalk& walk, QString folder, bool subfolders);
    void updateCount();

    Dialogs& dialogs_;
    FileListBox* list_ = nullptr;
    QPushButton* addFilesButton_ = nullptr;
    QPushButton* addFolderButton_ = nullptr;
    QPushButton* removeFilesButton_ = nullptr;
    QPushButton* clearListButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QAction* moveUpAction_ = nullptr;
    QAction* moveDownAction_ = nullptr;
    QAction* sortAction_ = nullptr;
    QAction* saveListAction_ = nullptr;
    AddFolderDialog* addFolderDialog_ = nullptr; // made when first needed
};

} // namespace lindquay
