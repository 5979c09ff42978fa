#pragma once

#include <QGroupBox>
#include <QStringList>

#include <array>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QUrl;

namespace lindquay {

class Dialogs;
class FileListBox;
class AddFolderDialog;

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

    // The recursive walk of the add-folder dialog, appending to Lst. StrPath gets a trailing "/" when it
    // lacks one.
    void AddListFile(QListWidget* Lst, QString& StrPath, const QString& StrExt2);

    // Destroys the add-folder dialog, which stores its folder.
    void closeAddFolderDialog();

    void CmdFile_Click(int index);
    void Command2_Click();
    // Move the selected entries one place up or down; the selection moves with them.
    void mnuUp_Click();
    void mnuDown_Click();
    // The list's drop: every local path of the drop, in its order; a folder adds its files as "添加目录"
    // would, with the add-folder dialog's current patterns and subfolder choice.
    void LstFiles_Drop(const QList<QUrl>& urls);
    // Removes every selected entry ("移除文件", the Delete key).
    void removeSelected();

    FileListBox* LstFiles = nullptr;
    std::array<QPushButton*, 3> CmdFile{};
    QPushButton* Command2 = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuUp = nullptr;
    QAction* mnuDown = nullptr;
    QLabel* lblFileCount = nullptr;

private:
    void showListMenu(const QPoint& globalPos);
    void addFolder();
    AddFolderDialog* addFolderDialog();
    // Appends the matching files of folder (flat, or with every subfolder).
    void addFolderFiles(QString folder, bool subfolders);
    void moveSelected(int step);
    void updateCount();

    Dialogs& dialogs_;
    AddFolderDialog* addFolderDialog_ = nullptr; // made when first needed
};

} // namespace lindquay
