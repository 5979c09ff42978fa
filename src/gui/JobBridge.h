#pragma once

#include "commands/JobRunner.h"
#include "platform/ThreadGroup.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace lindquay {

// When the system gives the job no thread of its own (its limit on threads or processes is reached).
inline constexpr const char* kNoJobThreadMessage =
    "无法开始处理：系统不再给出新的线程（线程或进程数已达上限），请关闭一些程序后重试。没有文件被改动。";

// What the job bridge asks of the window. Always called on the window's thread.
class JobHost
{
public:
    virtual ~JobHost() = default;

    // A modal message; returns once it has been closed.
    virtual void showJobMessage(const QString& text, BranchUi::Icon icon) = 0;
    // Opens a picker as its button does.
    virtual void openPicker(BranchUi::Picker picker) = 0;
    // The control that shows an entry, or none.
    virtual QWidget* entryControl(Entry entry) const = 0;
    // A status text of the job (Remove duplicates, Sort lines).
    virtual void showStatus(const QString& text) = 0;
    // The checks have passed and the walk over the files has begun.
    virtual void walkStarted() = 0;
    // The form found for the file about to be worked on (its encoding, byte order mark and line end).
    virtual void showFileForm(const QString& path, const QString& form) = 0;
    // The job is over and its thread has ended; focus is the entry a check asked for, if any.
    virtual void jobEnded(const JobResult& result, std::optional<Entry> focus) = 0;
};

// Runs one job at a time on a worker thread and carries the branch's calls over to the window's thread.
//
// Threading: the worker blocks on the window's thread for messages, pickers, focus moves, write-backs and the
// busy pointer, so their order and their effect are those of a job on one thread; status texts and Find lines
// results are queued and never block it. The window's thread never waits for the worker except in
// shutdown(), and once shutdown() has begun no call of the worker waits for the window any more, so that
// wait ends as soon as the job has seen the cancel.
class JobBridge : public QObject
{
    Q_OBJECT
public:
    explicit JobBridge(JobHost& host, QObject* parent = nullptr);
    ~JobBridge() override;

    // Starts the job and returns true. A job that needs no thread (an empty list, refused at once with its
    // message) runs here and returns false, and the host hears no jobEnded().
    bool start(const Panel& panel, JobContext context);
    // Starts undoing the last job (about files files) in the same way; the host hears jobEnded().
    void startUndo(JobContext context, std::size_t files);
    bool running() const { return running_; }
    // Asks the job to stop at the next line.
    void cancel() { cancel_ = true; }

    // Where the running (or last) job has got to.
    struct Progress
    {
        std::size_t files = 0;     // listed files
        std::size_t filesDone = 0; // files finished
        std::size_t current = 0;   // the file being worked on
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;
        // The step in work: Working (a streaming command: the bytes above measure it), or a line-table job's
        // step of the current file with its own measure (bytes read, lines written back).
        JobPhase phase = JobPhase::Working;
        std::uint64_t phaseDone = 0;
        std::uint64_t phaseTotal = 0;
        std::uint64_t phaseSerial = 0; // counts the steps begun, so that a new one can be told from the last
    };
    Progress progress() const;

    // Called on the job's thread at every progress report, before the window hears of it.
    void setProgressObserver(std::function<void(std::size_t filesDone, std::size_t current)> observer)
    {
        progressObserver_ = std::move(observer);
    }

    // For a window that is going away: cancels the job, lets every call of the worker return at once
    // without reaching the window (a message counts as closed, a picker as cancelled), and waits for the
    // worker to end. The host hears nothing more.
    void shutdown();

private:
    class WorkerUi;
    struct Gate;

    // Runs work on the worker thread with the bridge's progress and cancel, for files files.
    void startWork(std::function<JobResult(JobContext&, BranchUi&)> work, JobContext context,
                   std::size_t files);

    // Runs f on the window's thread and returns when it has run, or at once when the bridge is shutting
    // down. f owns what it uses: it may outlive the caller's wait.
    void onWindow(std::function<void()> f);
    void post(std::function<void()> f);
    void finish(const JobResult& result);
    void setBusy(bool busy);
    // The first sign of the walk (the busy pointer, or the first file's progress) tells the window.
    void noteWalk();
    void queueAppend(Entry entry, const std::string& text);
    void flushAppends();

    JobHost& host_;
    std::unique_ptr<WorkerUi> ui_;
    std::shared_ptr<Gate> gate_;
    platform::ThreadGroup worker_; // the job's thread, while one runs
    std::unique_ptr<JobContext> context_;
    bool running_ = false;
    bool busy_ = false;
    bool formWritten_ = true; // the status line names the form written rather than the one found
    std::optional<Entry> pendingFocus_;
    std::function<void(std::size_t, std::size_t)> progressObserver_;

    std::atomic<bool> cancel_{false};
    std::atomic<bool> walking_{false};
    std::atomic<std::size_t> files_{0};
    std::atomic<std::size_t> filesDone_{0};
    std::atomic<std::size_t> currentFile_{0};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint64_t> bytesTotal_{0};
    std::atomic<JobPhase> phase_{JobPhase::Working};
    std::atomic<std::uint64_t> phaseBase_{0}; // bytesDone_ when a reading step began
    std::atomic<std::uint64_t> phaseDone_{0};
    std::atomic<std::uint64_t> phaseTotal_{0};
    std::atomic<std::uint64_t> phaseSerial_{0};

    // Find lines results waiting for the window, handed over in batches.
    std::mutex appendMutex_;
    std::vector<std::pair<Entry, std::string>> pendingAppends_;
    bool appendPosted_ = false;
};

} // namespace lindquay
