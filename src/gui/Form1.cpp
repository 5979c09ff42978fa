/*
 * Builds the main window and runs jobs from it: a column of commands, one settings panel per
 * command, the file list, the menus and the run bar. CmdDo_Click turns the file list, the selected
 * panel and the menu choices into a JobContext, locks the input and hands both panel and context
 * to the JobBridge. While the job runs, a timer polls the bridge for progress; jobEnded stops the
 * timer, unlocks the input and reports the outcome. The settings are one list of getters and
 * setters, used to restore the controls in the constructor and to store them on closing. The
 * window does not close during a job; requestClose cancels the job and leaves the closing to
 * jobEnded.
 */
#include "gui/Form1.h"

#include "gui/AppIcon.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/EntryNames.h"
#include "gui/FileListFrame.h"
#include "gui/Settings.h"
#include "gui/frmAbout.h"
#include "textio/SafeRewrite.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lindquay {

// The order of the steps matters: the command column needs the panels' captions, showPanel needs
// the stack, and storedValues binds to the panels and the menu groups, so all of them must exist
// by then.
Form1::Form1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                              Qt::CustomizeWindowHint),
      dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kAppTitle);
    setWindowIcon(appIcon());
    bridge_ = new JobBridge(*this, this);

    // The panels come first, as the command column takes its captions from them; they join the window (and
    // its tab order) after the file list.
    fraCommand = makeCommandPanels(dialogs_);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    QWidget* column = buildCommandColumn();
    layout->addWidget(column);
    auto* right = new QVBoxLayout;
    FrameTop = new FileListFrame(dialogs_, this);
    QWidget* panels = buildPanels();
    right->addWidget(FrameTop);
    right->addWidget(panels, 1);
    right->addWidget(buildRunBar());
    layout->addLayout(right, 1);
    setCentralWidget(central);
    // These are the areas locked during a job. The run bar is left out because its cancel button
    // has to stay usable.
    inputAreas_ = {column, FrameTop, panels};
    buildMenus();

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &Form1::updateProgress);

    // Gives the column a checked command before the stored values are applied.
    OptCommand[0]->setChecked(true);
    showPanel(0);
    // The list is kept because closeEvent writes the same entries back.
    stored_ = storedValues();
    restoreValues(stored_, *openSettings());

    adjustSize();
    // The size is fixed only now, with all the contents built and the stored values in place.
    setFixedSize(sizeHint());
    // For a free area of 1920 by 1040 and a window of 800 by 600, the centres are (959, 519) and
    // (399, 299), so the window goes to (560, 220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    for (CommandPanel* p : fraCommand)
        p->windowLoaded();
}

Form1::~Form1()
{
    // Before any control goes: the job must neither wait for this window nor reach into it.
    bridge_->shutdown();
}

QWidget* Form1::buildCommandColumn()
{
    auto* frame = named(new QGroupBox(this), QStringLiteral("Frame1"));
    auto* layout = new QVBoxLayout(frame);
    auto* group = new QButtonGroup(frame);
    for (int i = 0; i < static_cast<int>(kCommandCount); ++i) {
        OptCommand[i] =
            named(new QRadioButton(fraCommand[i]->caption(), frame), QStringLiteral("OptCommand%1").arg(i));
        group->addButton(OptCommand[i], i);
        layout->addWidget(OptCommand[i]);
        if (i + 1 < static_cast<int>(kCommandCount))
            layout->addStretch(1);
        // toggled fires for the button that goes off as well as for the one that goes on; only the
        // latter may switch the panel.
        connect(OptCommand[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                showPanel(i);
        });
    }
    return frame;
}

QWidget* Form1::buildPanels()
{
    fraCommandBox = named(new QGroupBox(this), QStringLiteral("fraCommand"));
    auto* layout = new QVBoxLayout(fraCommandBox);
    fraCommandStack = new QStackedWidget(fraCommandBox);
    layout->addWidget(fraCommandStack);
    // Panels are added in command order, so a command's index is also its page in the stack, which
    // showPanel relies on. Adding them also makes them descendants of the stack, where
    // entryControl searches.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        fraCommand[i]->setObjectName(QStringLiteral("fraCommand%1").arg(i));
        fraCommandStack->addWidget(fraCommand[i]);
    }
    return fraCommandBox;
}

QWidget* Form1::buildRunBar()
{
    auto* bar = named(new QWidget(this), QStringLiteral("FrameBottom"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    jobProgress = named(new QProgressBar(bar), QStringLiteral("jobProgress"));
    // The bar counts in thousandths of the whole job, whatever the number of files; updateProgress
    // scales to this.
    jobProgress->setRange(0, 1000);
    jobProgress->setVisible(false);
    CmdCancelJob = named(new QPushButton(QStringLiteral("取消"), bar), QStringLiteral("CmdCancelJob"));
    CmdCancelJob->setVisible(false);
    // Disabled after one click, since the job may take a moment to stop. setInputEnabled(false)
    // enables the button again for the next job.
    connect(CmdCancelJob, &QPushButton::clicked, this, [this] {
        bridge_->cancel();
        CmdCancelJob->setEnabled(false);
    });
    CmdDo = named(new QPushButton(QStringLiteral("处理"), bar), QStringLiteral("CmdDo"));
    CmdDo->setMinimumWidth(100);
    connect(CmdDo, &QPushButton::clicked, this, &Form1::CmdDo_Click);
    layout->addWidget(jobProgress, 1);
    layout->addWidget(CmdCancelJob);
    layout->addStretch(0);
    layout->addWidget(CmdDo, 0, Qt::AlignRight);
    // Keep the bar's height whether or not the progress shows.
    bar->setMinimumHeight(CmdDo->sizeHint().height());
    return bar;
}

void Form1::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuExit = file->addAction(QStringLiteral("退出"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(QStringLiteral("选项"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    QMenu* encodings = options->addMenu(QStringLiteral("文本编码"));
    // An action group is exclusive by default, and its first action is checked below. So there is
    // a checked action from then on, and encoding(), lineEnding() and the stored getters may use
    // checkedAction() without a null test.
    encodingGroup = new QActionGroup(this);
    const std::pair<const char*, const char*> codecs[] = {
        {"系统默认", "system"}, {"UTF-8", "UTF-8"}, {"GB18030", "GB18030"}};
    for (const auto& [caption, name] : codecs) {
        QAction* a = encodings->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        // The data, not the caption, is what gets stored and passed to the job, so captions can
        // change without breaking saved settings.
        a->setData(QString::fromLatin1(name));
        encodingGroup->addAction(a);
    }
    encodingGroup->actions().first()->setChecked(true);
    QMenu* endings = options->addMenu(QStringLiteral("换行符"));
    lineEndingGroup = new QActionGroup(this);
    for (const char* name : {"CR LF", "LF"}) {
        QAction* a = endings->addAction(QString::fromLatin1(name));
        a->setCheckable(true);
        // The space is only for display: "CR LF" is stored as "CRLF", the text the default in
        // storedValues has to match.
        a->setData(QString::fromLatin1(name).remove(QLatin1Char(' ')));
        lineEndingGroup->addAction(a);
    }
    lineEndingGroup->actions().first()->setChecked(true);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = help->addAction(QStringLiteral("关于"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);
}

// Pairs each settings key with its default, a setter and a getter. The lambdas hold pointers to
// this window and its action groups, so the list must not be used after the window is gone.
QList<StoredValue> Form1::storedValues()
{
    // A stored index outside 1 .. the last command selects the first.
    QList<StoredValue> values = {
        {QStringLiteral("Command/Command"), QStringLiteral("0"),
         [this](const QString& text) {
             const int command = wholeNumber(text, 0);
             OptCommand[command >= 1 && command < static_cast<int>(kCommandCount) ? command : 0]->setChecked(
                 true);
         },
         [this] { return QString::number(selectedCommand()); }}};
    for (CommandPanel* p : fraCommand) {
        for (StoredValue v : p->storedValues()) {
            // Works on a copy of the panel's entry; the prefix keeps panel keys apart from those
            // of the window itself.
            v.key.prepend(QStringLiteral("Controls/"));
            values.append(std::move(v));
        }
    }
    // A stored choice the menu does not offer leaves the default.
    const auto checkedData = [](QActionGroup* group) {
        return [group] { return group->checkedAction()->data().toString(); };
    };
    const auto checkByData = [](QActionGroup* group) {
        return [group](const QString& text) {
            for (QAction* a : group->actions()) {
                if (a->data().toString() == text)
                    a->setChecked(true);
            }
        };
    };
    // The defaults here name the same choices that buildMenus checks first, for the encoding and
    // for the line ending below; change them together.
    values.append({QStringLiteral("Options/Encoding"), QStringLiteral("system"), checkByData(encodingGroup),
                   checkedData(encodingGroup)});
    values.append({QStringLiteral("Options/LineEnding"), QStringLiteral("CRLF"), checkByData(lineEndingGroup),
                   checkedData(lineEndingGroup)});
    return values;
}

QString Form1::encoding() const
{
    return encodingGroup->checkedAction()->data().toString();
}

LineEnding Form1::lineEnding() const
{
    return lineEndingGroup->checkedAction()->data().toString() == QLatin1String("LF") ? LineEnding::Lf
                                                                                      : LineEnding::CrLf;
}

void Form1::showPanel(int index)
{
    fraCommandStack->setCurrentIndex(index);
    fraCommandBox->setTitle(OptCommand[index]->text());
}

int Form1::selectedCommand() const
{
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (OptCommand[i]->isChecked())
            return static_cast<int>(i);
    }
    return 0;
}

void Form1::message(const QString& text, bool question)
{
    dialogs_.message(this, text, question ? QMessageBox::Question : QMessageBox::Information);
}

void Form1::appendFiles(const QStringList& paths)
{
    FrameTop->appendFiles(paths);
}

QStringList Form1::listedFiles() const
{
    return FrameTop->listedFiles();
}

void Form1::mnuAbout_Click()
{
    frmAbout about(this);
    dialogs_.exec(about);
}

// ---- jobs ----

void Form1::setInputEnabled(bool enabled)
{
    // Locks or unlocks everything but the run button. That one is handled in CmdDo_Click and
    // jobEnded, because it has to stay locked a little longer than the rest.
    for (QWidget* w : inputAreas_)
        w->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    jobProgress->setVisible(!enabled);
    CmdCancelJob->setVisible(!enabled);
    CmdCancelJob->setEnabled(!enabled);
}

void Form1::CmdDo_Click()
{
    // jobEnded enables the button only after its message, so the second test also refuses a start
    // while that message is still being shown.
    if (jobRunning() || !CmdDo->isEnabled())
        return;
    // The job gets its own copy of the paths, in list order, and does not read the list again.
    JobContext context;
    for (const QString& file : listedFiles())
        context.files.push_back(localPath(file));
    const Panel panel = fraCommand[selectedCommand()]->read();
    if (context.files.empty()) {
        // Refused before any branch runs; the run button is never locked.
        bridge_->start(panel, std::move(context));
        return;
    }

    CmdDo->setEnabled(false);
    jobProgress->setValue(0);
    jobProgress->setFormat(QStringLiteral("0/%1").arg(context.files.size()));
    setInputEnabled(false);
    progressTimer_->start();
    context.dataDir = defaultDataDir();
    context.encoding = utf8(encoding());
    context.lineEnding = lineEnding();
    // Starting comes last: the lock, the progress display and the timer are then in place for
    // jobEnded to undo, however soon the job ends.
    bridge_->start(panel, std::move(context));
}

void Form1::updateProgress()
{
    const JobBridge::Progress p = bridge_->progress();
    // Before the bridge knows the number of files there is nothing to show, and the division below
    // would be by zero.
    if (p.files == 0)
        return;
    const std::size_t done = std::min(p.filesDone, p.files);
    // The bytes count only for a file still being worked on; a finished one is in filesDone.
    const bool inFile = done < p.files && p.current == done && p.bytesTotal > 0;
    const double part = inFile ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal) : 0.0;
    // With 4 files, 1 done and 50 of 200 bytes read in the second, the value is 1000 * (1 + 0.25)
    // / 4 = 312 and the text says 1/4. The inner limit keeps a file that yields more bytes than
    // announced from counting as more than one.
    jobProgress->setValue(static_cast<int>(1000.0 * (done + std::min(part, 1.0)) / p.files));
    jobProgress->setFormat(QStringLiteral("%1/%2").arg(done).arg(p.files));
}

void Form1::showJobMessage(const QString& text, BranchUi::Icon icon)
{
    message(text, icon == BranchUi::Icon::Question);
}

void Form1::openPicker(BranchUi::Picker picker)
{
    if (picker == BranchUi::Picker::SplitOutDir)
        split()->CmdSplitOutDir_Click();
    else
        merge()->CmdUniteOutFile_Click();
}

// Finds the control by object name among all the panels, not just the visible one. The result is
// null if no control has that name, which jobEnded tests for.
QWidget* Form1::entryControl(Entry entry) const
{
    return fraCommandStack->findChild<QWidget*>(objectNameOf(entry));
}

void Form1::showStatus(const QString& text)
{
    distinct()->showStatus(text);
}

void Form1::jobEnded(const JobResult& result, std::optional<Entry> focus)
{
    // The timer stops first; one last update then brings the bar to the final figures.
    progressTimer_->stop();
    updateProgress();
    setInputEnabled(true);
    // Comes after the unlocking, because a disabled control cannot take the focus.
    if (focus) {
        if (QWidget* w = entryControl(*focus))
            w->setFocus(Qt::OtherFocusReason);
    }
    // On the way to closing, the outcome is not shown, as a message would hold up the close until
    // someone answered it.
    if (closeAfterJob_) {
        CmdDo->setEnabled(true);
        emit jobFinished();
        close();
        return;
    }
    // Outcomes other than these three, such as a cancelled job, end without a message.
    if (result.outcome == JobOutcome::Completed)
        message(QString::fromUtf8(kDoneMessage));
    else if (result.outcome == JobOutcome::Failed || result.outcome == JobOutcome::InternalError)
        message(QString::fromStdString(result.error));
    // Enabled before the signal goes out, so whoever receives jobFinished finds the window ready
    // for another job.
    CmdDo->setEnabled(true);
    emit jobFinished();
}

// ---- closing ----

void Form1::requestClose()
{
    if (!jobRunning()) {
        close();
        return;
    }
    // Stop at the next line, then close once the job has ended.
    closeAfterJob_ = true;
    // The flag is already set at this point, so jobEnded sees it even if the job stops at once.
    bridge_->cancel();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // An ordinary close during a job is only refused: unlike requestClose, it neither cancels the
    // job nor remembers the wish to close.
    if (jobRunning()) {
        event->ignore();
        return;
    }
    // The getters read the controls at this moment, so the values have to be stored while the
    // controls still exist.
    storeValues(stored_, *openSettings());
    // The add-folder dialog stores its folder as it goes.
    FrameTop->closeAddFolderDialog();
    event->accept();
}

} // namespace lindquay
