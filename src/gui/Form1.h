#pragma once

#include "commands/Branch.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QUrl;

namespace lindquay {

class Dialogs;
class FileListBox;
class FrmPath;

// The main window: the command column, the file list, the panel of the selected command and the run bar.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~Form1() override;

    // The recursive walk of the add-folder dialog, appending to Lst. StrPath gets a trailing "/" when it
    // lacks one.
    void AddListFile(QListWidget* Lst, QString& StrPath, const QString& StrExt2);
    // Appends paths to the file list, in order, without any check.
    void appendFiles(const QStringList& paths);
    QStringList listedFiles() const;

    bool jobRunning() const { return running_; }
    // Closes the window as its close box does; during a job, stops the job first (a request from outside,
    // such as the end of the session).
    void requestClose();
    // Shows the running job's progress now; the window does this ten times a second.
    void updateProgress();
    // The add-folder dialog, once it has been used in this run.
    FrmPath* frmPath() const { return frmPath_; }
    // Called on the job's thread at every progress report, before the window hears of it.
    void setProgressObserver(std::function<void(std::size_t, std::size_t)> observer)
    {
        progressObserver_ = std::move(observer);
    }

    // The command column and the panels.
    std::array<QRadioButton*, 7> OptCommand{};
    QGroupBox* fraCommandBox = nullptr; // titled with the selected command's caption
    QStackedWidget* fraCommandStack = nullptr;
    std::array<QWidget*, 7> fraCommand{};

    // File list.
    QGroupBox* FrameTop = nullptr;
    FileListBox* LstFiles = nullptr;
    std::array<QPushButton*, 3> CmdFile{};
    QPushButton* Command2 = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuUp = nullptr;
    QAction* mnuDown = nullptr;

    // Panel 0, Split.
    QLineEdit* txtLines = nullptr;
    QLineEdit* txtHeadLines = nullptr;
    QLineEdit* txtSplitOutDir = nullptr;
    QPushButton* CmdSplitOutDir = nullptr;
    std::array<QRadioButton*, 2> OptNewName{};
    QLineEdit* txtNewName = nullptr;
    // Panel 1, Merge.
    QLineEdit* txtUniteFile = nullptr;
    QPushButton* CmdUniteOutFile = nullptr;
    QLineEdit* TxtUniteBlankLines = nullptr;
    // Panel 2, Delete lines.
    QRadioButton* OptDelLine = nullptr;
    QLineEdit* txtDelLinesStart = nullptr;
    QLineEdit* txtDelLinesEnd = nullptr;
    QRadioButton* OptDelLineByStr = nullptr;
    QLineEdit* txtDelKey = nullptr;
    QLineEdit* TxtDelLineKeyCount = nullptr;
    QCheckBox* ChkDelTxtCompare = nullptr;
    QRadioButton* OptDelEmptyLine = nullptr;
    QRadioButton* OptDelNullLine = nullptr;
    std::array<QCheckBox*, 2> ChkSpecialChar{};
    // Panel 3, Find lines.
    QLineEdit* txtSearchKey = nullptr;
    QLineEdit* txtSearchCount = nullptr;
    QCheckBox* ChkTxtCompare = nullptr;
    QPlainTextEdit* txtSearchResult = nullptr;
    // Panel 4, Remove duplicates.
    QLabel* lblDistinct = nullptr;
    QLabel* Label16 = nullptr;
    // Panel 5, Sort lines.
    std::array<QRadioButton*, 2> OptOrder{};
    // Panel 6, Line head and tail.
    std::array<QRadioButton*, 2> OptLineHeader{};
    QLineEdit* txtLineHead = nullptr;
    QComboBox* CmbLineHeader = nullptr;
    QCheckBox* ChkHeaderName = nullptr;
    QLineEdit* txtLineTail = nullptr;

    // Run bar.
    QPushButton* CmdDo = nullptr;
    QProgressBar* jobProgress = nullptr;
    QPushButton* CmdCancelJob = nullptr;

    // Menus.
    QAction* mnuExit = nullptr;
    QAction* mnuAbout = nullptr;
    QActionGroup* encodingGroup = nullptr;
    QActionGroup* lineEndingGroup = nullptr;

    // The text encoding and line end chosen in the options menu.
    QString encoding() const;
    LineEnding lineEnding() const;

    void CmdDo_Click();
    void CmdSplitOutDir_Click();
    void CmdUniteOutFile_Click();
    void CmdFile_Click(int index);
    void Command2_Click();
    void mnuUp_Click();
    void mnuDown_Click();
    void mnuAbout_Click();
    // The file list's drop: every local path of the drop, in its order.
    void LstFiles_Drop(const QList<QUrl>& urls);

signals:
    void jobFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class WindowUi;

    QWidget* buildCommandColumn();
    QWidget* buildFileList();
    QWidget* buildPanels();
    QWidget* buildRunBar();
    void buildMenus();
    QWidget* buildSplitPanel();
    QWidget* buildMergePanel();
    QWidget* buildDeletePanel();
    QWidget* buildFindPanel();
    QWidget* buildDistinctPanel();
    QWidget* buildSortPanel();
    QWidget* buildHeadTailPanel();

    void showPanel(int index);
    void applyLineHeaderRule(int index);
    void applyNewNameRule(int index);
    void showListMenu(const QPoint& globalPos);
    void addFolder();

    void restoreSettings();
    void storeSettings();

    int selectedCommand() const;
    Panel panelFromControls() const;
    void setBusy(bool busy);
    void setInputEnabled(bool enabled);
    void finishJob(const JobResult& result);
    void message(const QString& text, bool question = false);
    QWidget* control(std::string_view name) const;
    void flushAppends();

    Dialogs& dialogs_;
    FrmPath* frmPath_ = nullptr;
    bool formLoaded_ = false;
    QList<QWidget*> inputAreas_;

    // The job in flight.
    bool running_ = false;
    bool busy_ = false;
    bool closeAfterJob_ = false;
    std::unique_ptr<WindowUi> ui_;
    std::unique_ptr<JobContext> context_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> filesDone_{0};
    std::atomic<std::size_t> currentFile_{0};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint64_t> bytesTotal_{0};
    QTimer* progressTimer_ = nullptr;
    std::string pendingFocus_;
    std::function<void(std::size_t, std::size_t)> progressObserver_;

    // Find lines results waiting for the window, sent in batches.
    std::mutex appendMutex_;
    std::string pendingAppend_;
    bool appendPosted_ = false;
};

} // namespace lindquay
