/*
 * Runs a job on a worker thread and carries what it reports to the window's thread. Starting a job
 * resets the shared counters and builds a context whose callbacks store atomics or queue calls;
 * the worker's last act is to queue finish(), which joins it, clears the state and tells the host.
 * Calls reach the window in two ways: onWindow() holds the worker until the call has run, while
 * post() lets it go on. Both carry the gate, so calls still queued after shutdown() closes it do
 * nothing.
 */
#include "gui/JobBridge.h"

#include "commands/Undo.h"
#include "gui/Controls.h"
#include "job/DataFolder.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThread>

#include <condition_variable>

namespace lindquay {

namespace {

// The host may have no control for an entry: null fails every cast, as does a widget of another
// type, and the text is dropped.
void setControlText(QWidget* control, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        box->setPlainText(text);
    else if (auto* lbl = qobject_cast<QLabel*>(control))
        lbl->setText(text);
}

// The core's entries end in CR LF; the box shows plain line breaks.
void appendControlText(QWidget* control, QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
        QTextCursor cursor(box->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setText(line->text() + text);
    }
}

} // namespace

// Shared by the bridge and the calls in flight, so that a call still queued when the bridge shuts down
// finds out that it must not run.
struct JobBridge::Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;

    // Takes the mutex itself, so it must not be called with the mutex held; the wait in onWindow()
    // reads closing directly for that reason.
    bool isClosing()
    {
        std::lock_guard lock(mutex);
        return closing;
    }
};

// The branch's calls, made on the worker thread.
class JobBridge::WorkerUi : public BranchUi
{
public:
    explicit WorkerUi(JobBridge& bridge) : bridge_(bridge) {}

    void showMessage(const std::string& text, Icon icon) override
    {
        JobBridge* b = &bridge_;
        bridge_.onWindow(
            [b, value = QString::fromStdString(text), icon] { b->host_.showJobMessage(value, icon); });
    }
    void setFocus(Entry entry) override
    {
        // The controls take no focus while the job runs; the focus moves when it is over.
        JobBridge* b = &bridge_;
        bridge_.onWindow([b, entry] { b->pendingFocus_ = entry; });
    }
    void setText(Entry entry, const std::string& text) override
    {
        JobBridge* b = &bridge_;
        bridge_.onWindow([b, entry, value = QString::fromStdString(text)] {
            // Appends queued earlier must land first, or they would show up after the text that is
            // meant to replace them.
            b->flushAppends();
            setControlText(b->host_.entryControl(entry), value);
        });
    }
    void appendText(Entry entry, const std::string& text) override { bridge_.queueAppend(entry, text); }
    void openPicker(Picker picker) override
    {
        JobBridge* b = &bridge_;
        bridge_.onWindow([b, picker] { b->host_.openPicker(picker); });
    }
    void setBusy(bool busy) override
    {
        // Queued ahead of the pointer change, so the host hears walkStarted() before the pointer
        // turns busy.
        if (busy)
            bridge_.noteWalk();
        JobBridge* b = &bridge_;
        bridge_.onWindow([b, busy] { b->setBusy(busy); });
    }

private:
    JobBridge& bridge_;
};

JobBridge::JobBridge(JobHost& host, QObject* parent)
    : QObject(parent), host_(host), ui_(std::make_unique<WorkerUi>(*this)), gate_(std::make_shared<Gate>())
{
}

JobBridge::~JobBridge()
{
    // The worker uses the context, the counters and ui_, so it has to end before these members are
    // destroyed.
    shutdown();
}

bool JobBridge::start(const Panel& panel, JobContext context)
{
    if (running_)
        return false;
    if (context.files.empty()) {
        // Refused before any branch runs.
        runJob(panel, context, *ui_);
        return false;
    }
    // Counted before the call below, where the context may be moved from before the other
    // arguments are evaluated.
    const std::size_t files = context.files.size();
    // The status line names the form a file is written in; Find writes nothing and names the form found.
    formWritten_ = !std::holds_alternative<FindPanel>(panel);
    startWork([panel](JobContext& c, BranchUi& ui) { return runJob(panel, c, ui); }, std::move(context),
              files);
    return true;
}

void JobBridge::startUndo(JobContext context, std::size_t files)
{
    if (running_)
        return;
    formWritten_ = false;
    startWork([](JobContext& c, BranchUi&) { return undoLastJob(c); }, std::move(context), files);
}

void JobBridge::startWork(std::function<JobResult(JobContext&, BranchUi&)> work, JobContext context,
                          std::size_t files)
{
    // All of this is set before the thread exists; a cancel left over from the previous job would
    // otherwise stop the new one.
    running_ = true;
    pendingFocus_.reset();
    cancel_ = false;
    walking_ = false;
    files_ = files;
    filesDone_ = 0;
    currentFile_ = 0;
    bytesDone_ = 0;
    bytesTotal_ = 0;
    phase_ = JobPhase::Working;
    phaseBase_ = 0;
    phaseDone_ = 0;
    phaseTotal_ = 0;
    phaseSerial_ = 0;

    context_ = std::make_unique<JobContext>(std::move(context));
    context_->cancel = &cancel_;
    context_->onProgress = [this](std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                                  std::uint64_t bytesTotal) {
        filesDone_ = filesDone;
        currentFile_ = current;
        bytesDone_ = bytesDone;
        bytesTotal_ = bytesTotal;
        noteWalk();
        if (progressObserver_)
            progressObserver_(filesDone, current);
    };
    context_->onPhase = [this](std::size_t index, JobPhase phase, std::uint64_t done, std::uint64_t total) {
        // A new step is a change of phase or of file. The base is stored before phase_, so a
        // reader that sees the new phase also finds its base. If 5000 bytes are done when reading
        // begins and 5600 later, progress() gives 600 for the step.
        if (phase != phase_ || index != currentFile_) {
            currentFile_ = index;
            phaseBase_ = bytesDone_.load();
            phase_ = phase;
            ++phaseSerial_;
        }
        phaseDone_ = done;
        phaseTotal_ = total;
        if (progressObserver_)
            progressObserver_(filesDone_, index);
    };
    context_->onStatus = [this](const std::string& text) {
        post([this, value = QString::fromStdString(text)] { host_.showStatus(value); });
    };
    context_->onForm = [this](std::size_t index, const FileForm& form) {
        // Path and text are built on the worker and owned by the queued call, which therefore
        // needs nothing from context_.
        post([this, path = fromLocalPath(context_->files[index]),
              value = QString::fromStdString(formWritten_ ? form.describeWritten() : form.describe())] {
            host_.showFileForm(path, value);
        });
    };

    const bool started = worker_.start([this, work = std::move(work)] {
        JobResult result;
        // A std::exception becomes a Failed result with its text, so finish() still runs and
        // running_ is cleared.
        try {
            prepareDataFolder(context_->dataDir);
            result = work(*context_, *ui_);
        } catch (const std::exception& e) {
            result = {JobOutcome::Failed, e.what()};
        }
        // Has to be post(): with onWindow() the worker would wait for finish() while finish()
        // waits in join() for the worker.
        post([this, result] { finish(result); });
    });
    // The job cannot run on this thread, whose calls it waits for: without a thread of its own it does not
    // begin, and the window says why.
    if (!started)
        post([this] { finish({JobOutcome::Failed, kNoJobThreadMessage}); });
}

JobBridge::Progress JobBridge::progress() const
{
    // The counters are loaded one by one, so they need not belong to the same moment. bytesDone is
    // read before phaseBase_, and a step starting in between can leave the base larger: with 900
    // read and a base of 1000, the min below gives 0 where the unsigned difference would wrap.
    Progress p{files_.load(), filesDone_.load(), currentFile_.load(), bytesDone_.load(), bytesTotal_.load()};
    p.phase = phase_.load();
    p.phaseSerial = phaseSerial_.load();
    p.phaseTotal = phaseTotal_.load();
    // A reading step is measured by the file's bytes read so far.
    p.phaseDone = p.phase == JobPhase::Reading ? p.bytesDone - std::min(p.bytesDone, phaseBase_.load())
                                               : phaseDone_.load();
    return p;
}

void JobBridge::shutdown()
{
    // Set before the gate closes, so a worker released from onWindow() finds the cancel already
    // there.
    cancel_ = true;
    {
        std::lock_guard lock(gate_->mutex);
        gate_->closing = true;
    }
    gate_->changed.notify_all();
    // Nothing the worker does from here on waits for this thread, so it ends at the next line it reads.
    worker_.join();
    // A finish() still queued is dropped by the gate, so its clean-up is done here, after the join
    // because the worker uses the context until then.
    context_.reset();
    running_ = false;
    setBusy(false);
}

void JobBridge::onWindow(std::function<void()> f)
{
    const std::shared_ptr<Gate> gate = gate_;
    // Waiting here would never end, as this thread is the one that serves the queue.
    if (QThread::currentThread() == thread()) {
        if (!gate->isClosing())
            f();
        return;
    }
    // Shared with the queued call, which may run after a closing gate has ended the wait and this
    // frame is gone.
    const auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [gate, done, f = std::move(f)] {
            if (!gate->isClosing())
                f();
            {
                std::lock_guard lock(gate->mutex);
                *done = true;
            }
            gate->changed.notify_all();
        },
        Qt::QueuedConnection);
    // Closing also ends the wait while f is still running, for example with a message open. The
    // call runs f without the mutex, so shutdown() can close the gate meanwhile.
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return *done || gate->closing; });
}

void JobBridge::post(std::function<void()> f)
{
    const std::shared_ptr<Gate> gate = gate_;
    QMetaObject::invokeMethod(
        this,
        [gate, f = std::move(f)] {
            if (!gate->isClosing())
                f();
        },
        Qt::QueuedConnection);
}

void JobBridge::finish(const JobResult& result)
{
    worker_.join();
    // Puts the last results in the box before the host hears that the job is over.
    flushAppends();
    context_.reset();
    setBusy(false);
    // Cleared before jobEnded(), so the host can start another job from inside that call.
    running_ = false;
    host_.jobEnded(result, std::exchange(pendingFocus_, std::nullopt));
}

void JobBridge::setBusy(bool busy)
{
    // The job frame restores the pointer whether or not the branch set it: keep the override stack
    // balanced.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void JobBridge::noteWalk()
{
    // exchange() returns the old value, so just the first sign in a job posts the call.
    if (!walking_.exchange(true))
        post([this] { host_.walkStarted(); });
}

void JobBridge::queueAppend(Entry entry, const std::string& text)
{
    bool postNow = false;
    {
        std::lock_guard lock(appendMutex_);
        // Joins only the last chunk, which keeps the order across entries: "x" and "y" for one
        // entry, then "z" for another, give two chunks, "xy" and "z".
        if (!pendingAppends_.empty() && pendingAppends_.back().first == entry)
            pendingAppends_.back().second += text;
        else
            pendingAppends_.emplace_back(entry, text);
        // One queued flush serves every append made until it runs.
        postNow = !appendPosted_;
        appendPosted_ = true;
    }
    if (postNow)
        post([this] { flushAppends(); });
}

void JobBridge::flushAppends()
{
    std::vector<std::pair<Entry, std::string>> chunks;
    {
        // The lock covers just the swap, so the worker can go on queueing while the controls are
        // filled. After an early flush, the one still queued may find nothing and does no harm.
        std::lock_guard lock(appendMutex_);
        chunks.swap(pendingAppends_);
        appendPosted_ = false;
    }
    for (const auto& [entry, text] : chunks)
        appendControlText(host_.entryControl(entry), QString::fromStdString(text));
}

} // namespace lindquay
