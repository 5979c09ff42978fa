#pragma once

#include "commands/JobRunner.h"
#include "gui/JobBridge.h"
#include "gui/StoredValue.h"
#include "gui/panels/CommandPanels.h"
#include "job/Preview.h"

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace lindquay {

class Dialogs;
class FileListFrame;
class JobReportBar;

// The main window: the command column, the file list, the panel of the selected command and the run bar. The
// panels, the file list and the job bridge do the work; the window puts them together, runs the job frame
// around them and keeps the settings.
class MainWindow : public QMainWindow, private JobHost
{
    Q_OBJECT
public:
    explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends paths to the file list, in order, without any check.
    void appendFiles(const QStringList& paths);
    QStringList listedFiles() const;
    // Selects a command (its index in Panel) as its button in the command column does.
    void selectCommand(int index);

    bool jobRunning() const { return bridge_->running(); }
    // Closes the window as its close box does; during a job, stops the job first without asking (a request
    // from outside, such as the end of the session).
    void requestClose();
    // Asks the running job to stop at the next line ("取消", Esc).
    void cancelJob();
    // Shows the running job's progress now; the window does this ten times a second.
    void updateProgress();
    // The clock the progress's rate and time left are measured by, in seconds (a steady clock by default).
    void setClock(std::function<double()> secondsNow) { clock_ = std::move(secondsNow); }
    // Called on the job's thread at every progress report, before the window hears of it.
    void setProgressObserver(std::function<void(std::size_t, std::size_t)> observer)
    {
        bridge_->setProgressObserver(std::move(observer));
    }

    // The panel of one command.
    template <class P> typename PanelWidgetOf<P>::type* panel() const
    {
        return static_cast<typename PanelWidgetOf<P>::type*>(panels_[panelIndex<P>()]);
    }
    SplitPanelWidget* split() const { return panel<SplitPanel>(); }
    MergePanelWidget* merge() const { return panel<MergePanel>(); }
    DeletePanelWidget* deleteLines() const { return panel<DeletePanel>(); }
    FindPanelWidget* find() const { return panel<FindPanel>(); }
    DistinctPanelWidget* distinct() const { return panel<DistinctPanel>(); }
    SortPanelWidget* sort() const { return panel<SortPanel>(); }
    HeadTailPanelWidget* headTail() const { return panel<HeadTailPanel>(); }

    // The text encoding and line end chosen in the options menu: "auto" and nullopt find and keep each
    // file's.
    QString encoding() const;
    std::optional<LineEnding> lineEnding() const;
    // The files worked on at once (context.jobs): 0 for one per core.
    unsigned jobs() const;
    // 保持硬链接: a file with other hard links is written in place (context.keepLinks).
    bool keepLinks() const;
    // The copies of old content that a job may keep for undo, in MiB.
    int undoCopyLimitMiB() const { return undoCopyLimitMiB_; }

    // "撤销上次处理" (Ctrl+Z): asks what the undo will do, then undoes the last job; says so when there is
    // nothing to undo.
    void onUndoTriggered();
    // Offers undo when the last job's record has something to undo.
    void updateUndoAction();

signals:
    void jobFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildCommandColumn();
    void restorePlace();
    void storePlace();
    QWidget* buildPanels();
    QWidget* buildRunBar();
    void buildMenus();
    QList<StoredValue> storedValues();

    // "处理" (Ctrl+Enter): runs the selected command over the listed files.
    void onRunClicked();
    // "预览" (Ctrl+P): runs the selected command as a preview, then shows the preview window, whose "应用"
    // runs the command for real.
    void onPreviewClicked();
    // The job's settings: the listed files and the options of the menus.
    JobContext jobContext() const;
    void startJob(const Panel& panel);
    // After a preview's job: the preview window on completion, else what went wrong.
    void previewEnded(const JobResult& result, PreviewCollector& collector);
    // "预览" is offered when "处理" is, for every command that writes.
    void updatePreviewButton();
    void onAboutTriggered();
    // "撤销副本上限...": asks for the copy limit of undo.
    void onUndoCopyLimitTriggered();

    void showPanel(int index);
    int selectedCommand() const;
    void setInputEnabled(bool enabled);
    void startedWork(std::size_t files);
    void message(const QString& text, bool question = false);

    // JobHost
    void showJobMessage(const QString& text, BranchUi::Icon icon) override;
    void openPicker(BranchUi::Picker picker) override;
    QWidget* entryControl(Entry entry) const override;
    void showStatus(const QString& text) override;
    void walkStarted() override;
    void showFileForm(const QString& path, const QString& form) override;
    void jobEnded(const JobResult& result, std::optional<Entry> focus) override;

    Dialogs& dialogs_;
    JobBridge* bridge_ = nullptr;

    // The command column and the panels, one per alternative of Panel.
    QWidget* commandColumn_ = nullptr;
    std::array<QRadioButton*, kCommandCount> commandButtons_{};
    QGroupBox* panelFrame_ = nullptr; // titled with the selected command's caption
    QStackedWidget* panelStack_ = nullptr;
    CommandPanels panels_{};
    FileListFrame* fileList_ = nullptr;
    JobReportBar* jobReport_ = nullptr; // the last job's summary, under the panel
    QVBoxLayout* rightColumn_ = nullptr;
    QList<QWidget*> inputAreas_;

    // Run bar.
    QPushButton* runButton_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QShortcut* cancelShortcut_ = nullptr; // Esc, while a job runs

    // Menus.
    QAction* undoAction_ = nullptr; // offered only when there is something to undo
    QAction* undoCopyLimitAction_ = nullptr;
    QAction* keepLinksAction_ = nullptr; // 保持硬链接, checkable
    QAction* binaryAction_ = nullptr;    // 包括二进制文件
    QAction* exitAction_ = nullptr;      // Ctrl+Q
    QAction* aboutAction_ = nullptr;
    QActionGroup* encodingGroup_ = nullptr;
    QActionGroup* lineEndingGroup_ = nullptr;
    QActionGroup* jobsGroup_ = nullptr; // 同时处理的文件数: 0 (自动) or 1 to kMaxJobs

    QList<StoredValue> stored_;
    QTimer* progressTimer_ = nullptr;
    QString filesInWork_; // the status of a walk over several files at once, shown beside the progress
    std::function<double()> clock_;
    // The step in work as the window last saw it: which one (the bridge's serial), when it began and how far
    // it had got then.
    std::uint64_t shownStep_ = ~std::uint64_t{0};
    double stepStarted_ = 0;
    std::uint64_t stepStartDone_ = 0;
    bool closeAfterJob_ = false;
    // While a preview runs: what it collects, and the panel and command it previews, for "应用".
    std::unique_ptr<PreviewCollector> preview_;
    std::optional<Panel> previewedPanel_;
    int previewedCommand_ = 0;
    int undoCopyLimitMiB_ = 2048;
};

} // namespace lindquay
