#include "gui/MainWindow.h"

#include "commands/FileWalk.h"

#include "commands/Undo.h"
#include "gui/AboutDialog.h"
#include "gui/AppIcon.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/EntryNames.h"
#include "gui/FileListFrame.h"
#include "gui/JobReportBar.h"
#include "gui/PreviewDialog.h"
#include "gui/ProgressText.h"
#include "gui/Settings.h"
#include "gui/WindowPlace.h"
#include "job/DataFolder.h"
#include "textio/NumberText.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace lindquay {

namespace {

const char* const kCloseDuringJob = "正在处理，是否取消并退出？";

// The panels' stack: as tall as its tallest panel, so that the file list keeps its height whichever command
// is selected, but only as wide as the panel in view, so that a narrow panel does not scroll for a wide one.
class PanelStack : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;

    QSize sizeHint() const override { return combined(&QWidget::sizeHint); }
    QSize minimumSizeHint() const override { return combined(&QWidget::minimumSizeHint); }

private:
    QSize combined(QSize (QWidget::*size)() const) const
    {
        int height = 0;
        for (int i = 0; i < count(); ++i)
            height = std::max(height, (widget(i)->*size)().height());
        const QWidget* current = currentWidget();
        return {current ? (current->*size)().width() : 0, height};
    }
};

// The window's place, which restorePlace reads and storePlace writes.
const QString kPositionKey = QStringLiteral("Window/Position");
const QString kSizeKey = QStringLiteral("Window/Size");
const QString kMaximizedKey = QStringLiteral("Window/Maximized");

} // namespace

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), dialogs_(dialogs)
{
    // Every object name in the window is the one earlier versions gave it, which the stored settings follow.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kAppTitle);
    setWindowIcon(appIcon());
    bridge_ = new JobBridge(*this, this);

    // The panels come first, as the command column takes its captions from them; they join the window (and
    // its tab order) after the file list.
    panels_ = makeCommandPanels(dialogs_);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    QWidget* column = buildCommandColumn();
    layout->addWidget(column);
    rightColumn_ = new QVBoxLayout;
    fileList_ = new FileListFrame(dialogs_, this);
    QWidget* panels = buildPanels();
    // The file list takes the height the window gains, and so does the Find panel's result box while that
    // panel is in view (showPanel).
    rightColumn_->addWidget(fileList_, 1);
    rightColumn_->addWidget(panels, 0);
    jobReport_ = new JobReportBar(dialogs_, this);
    rightColumn_->addWidget(jobReport_);
    rightColumn_->addWidget(buildRunBar());
    layout->addLayout(rightColumn_, 1);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(false);
    inputAreas_ = {column, fileList_, panels};
    buildMenus();

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &MainWindow::updateProgress);

    commandButtons_[0]->setChecked(true);
    showPanel(0);
    stored_ = storedValues();
    restoreValues(stored_, *openSettings());

    // The first size is the one the window asks for, as far as the screen allows (adjustSize would take at
    // most two thirds of it).
    QSize first = sizeHint();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        first = first.boundedTo(screen->availableGeometry().size());
    resize(first);
    QMainWindow::layout()->activate();
    central->layout()->activate();
    // The command buttons are spread over the column at the window's first size, and keep that spacing when
    // the window grows: the column is at most as tall as the file list, panel and run bar beside it were
    // then. It closes up when the window shrinks, so that the window fits a small screen.
    QWidget* columnFrame = commandColumn_->parentWidget();
    const int frameExtra = columnFrame->sizeHint().height() - commandColumn_->sizeHint().height();
    const int rightHeight = std::min(rightColumn_->sizeHint().height(), rightColumn_->geometry().height());
    commandColumn_->setMaximumHeight(std::max(commandColumn_->sizeHint().height(), rightHeight - frameExtra));
    static_cast<QBoxLayout*>(columnFrame->layout())->addStretch(0);
    restorePlace();

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* run = new QShortcut(keys, this);
        connect(run, &QShortcut::activated, this, [this] {
            if (runButton_->isEnabled() && !jobRunning())
                onRunClicked();
        });
    }
    cancelShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelShortcut_->setEnabled(false);
    connect(cancelShortcut_, &QShortcut::activated, this, [this] {
        if (jobRunning())
            cancelJob();
    });
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(preview, &QShortcut::activated, this, [this] {
        if (previewButton_->isEnabled() && !jobRunning())
            onPreviewClicked();
    });
    runButton_->setToolTip(QStringLiteral("对列表中的每个文件执行所选的命令（Ctrl+Enter）"));
    previewButton_->setToolTip(
        QStringLiteral("先看所选的命令将怎样改动每个文件，不改动任何文件；在预览中可以直接应用（Ctrl+P）"));
    cancelButton_->setToolTip(QStringLiteral("在下一行停止；正在处理的文件保持原来的内容（Esc）"));

    for (CommandPanel* p : panels_) {
        p->windowLoaded();
        p->requestRun = [this] {
            if (runButton_->isEnabled() && !jobRunning())
                onRunClicked();
        };
    }
    updateUndoAction();
}

MainWindow::~MainWindow()
{
    // Before any control goes: the job must neither wait for this window nor reach into it.
    bridge_->shutdown();
}

QWidget* MainWindow::buildCommandColumn()
{
    auto* frame = named(new QGroupBox(this), QStringLiteral("Frame1"));
    auto* outer = new QVBoxLayout(frame);
    commandColumn_ = new QWidget(frame);
    outer->addWidget(commandColumn_, 1);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(commandColumn_);
    auto* group = new QButtonGroup(frame);
    for (int i = 0; i < static_cast<int>(kCommandCount); ++i) {
        commandButtons_[i] = named(new QRadioButton(panels_[i]->caption(), commandColumn_),
                                   QStringLiteral("OptCommand%1").arg(i));
        group->addButton(commandButtons_[i], i);
        layout->addWidget(commandButtons_[i]);
        if (i + 1 < static_cast<int>(kCommandCount))
            layout->addStretch(1);
        connect(commandButtons_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                showPanel(i);
        });
    }
    return frame;
}

QWidget* MainWindow::buildPanels()
{
    panelFrame_ = named(new QGroupBox(this), QStringLiteral("fraCommand"));
    auto* layout = new QVBoxLayout(panelFrame_);
    // On a small screen (or a large scale) the panel scrolls rather than forcing the window's size; at the
    // first size it has all the room it asks for.
    auto* scroll = named(new QScrollArea(panelFrame_), QStringLiteral("panelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The panel's own background, not the lighter one of a scrolled view.
    scroll->setBackgroundRole(QPalette::Window);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    panelStack_ = new PanelStack(scroll);
    connect(panelStack_, &QStackedWidget::currentChanged, panelStack_, &QWidget::updateGeometry);
    scroll->setWidget(panelStack_);
    layout->addWidget(scroll);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        panels_[i]->setObjectName(QStringLiteral("fraCommand%1").arg(i));
        panelStack_->addWidget(panels_[i]);
    }
    return panelFrame_;
}

QWidget* MainWindow::buildRunBar()
{
    auto* bar = named(new QWidget(this), QStringLiteral("FrameBottom"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    progressBar_ = named(new QProgressBar(bar), QStringLiteral("jobProgress"));
    progressBar_->setRange(0, 1000);
    progressBar_->setVisible(false);
    cancelButton_ = named(new QPushButton(QStringLiteral("取消"), bar), QStringLiteral("CmdCancelJob"));
    cancelButton_->setVisible(false);
    connect(cancelButton_, &QPushButton::clicked, this, &MainWindow::cancelJob);
    runButton_ = named(new QPushButton(QStringLiteral("处理"), bar), QStringLiteral("CmdDo"));
    runButton_->setMinimumWidth(100);
    connect(runButton_, &QPushButton::clicked, this, &MainWindow::onRunClicked);
    previewButton_ = named(new QPushButton(QStringLiteral("预览"), bar), QStringLiteral("CmdPreview"));
    previewButton_->setMinimumWidth(100);
    connect(previewButton_, &QPushButton::clicked, this, &MainWindow::onPreviewClicked);
    layout->addWidget(progressBar_, 1);
    layout->addWidget(cancelButton_);
    layout->addStretch(0);
    layout->addWidget(previewButton_, 0, Qt::AlignRight);
    layout->addWidget(runButton_, 0, Qt::AlignRight);
    // Keep the bar's height whether or not the progress shows.
    bar->setMinimumHeight(runButton_->sizeHint().height());
    return bar;
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("mnuFile"));
    // Ctrl+Z belongs to a text box that has the focus; elsewhere in the window it undoes the last job.
    undoAction_ = file->addAction(QStringLiteral("撤销上次处理\tCtrl+Z"));
    undoAction_->setObjectName(QStringLiteral("mnuUndo"));
    connect(undoAction_, &QAction::triggered, this, &MainWindow::onUndoTriggered);
    auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undoKey, &QShortcut::activated, this, [this] {
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
            qobject_cast<QTextEdit*>(focus))
            return;
        updateUndoAction();
        if (undoAction_->isEnabled())
            onUndoTriggered();
    });
    connect(file, &QMenu::aboutToShow, this, &MainWindow::updateUndoAction);
    file->addSeparator();
    exitAction_ = file->addAction(QStringLiteral("退出"));
    exitAction_->setObjectName(QStringLiteral("mnuExit"));
    exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(QStringLiteral("选项(&O)"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    // The first entry of each menu is the default: each file's own encoding found, its own line end kept.
    QMenu* encodings = options->addMenu(QStringLiteral("文本编码"));
    encodings->setObjectName(QStringLiteral("mnuEncoding"));
    encodingGroup_ = new QActionGroup(this);
    const std::pair<const char*, const char*> codecs[] = {{"自动检测", "auto"},     {"系统默认", "system"},
                                                          {"UTF-8", "UTF-8"},       {"GB18030", "GB18030"},
                                                          {"UTF-16LE", "UTF-16LE"}, {"UTF-16BE", "UTF-16BE"}};
    for (const auto& [caption, name] : codecs) {
        QAction* a = encodings->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(name));
        encodingGroup_->addAction(a);
    }
    encodingGroup_->actions().first()->setChecked(true);
    QMenu* endings = options->addMenu(QStringLiteral("换行符"));
    endings->setObjectName(QStringLiteral("mnuLineEnding"));
    lineEndingGroup_ = new QActionGroup(this);
    const std::pair<const char*, const char*> ends[] = {
        {"与原文件一致", "keep"}, {"CR LF", "CRLF"}, {"LF", "LF"}};
    for (const auto& [caption, name] : ends) {
        QAction* a = endings->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(name));
        lineEndingGroup_->addAction(a);
    }
    lineEndingGroup_->actions().first()->setChecked(true);
    QMenu* jobs = options->addMenu(QStringLiteral("同时处理的文件数"));
    jobs->setObjectName(QStringLiteral("mnuJobs"));
    jobsGroup_ = new QActionGroup(this);
    for (unsigned n = 0; n <= kMaxJobs; ++n) {
        QAction* a = jobs->addAction(n == 0 ? QStringLiteral("自动（%1）").arg(workersFor(0, kMaxJobs * 64))
                                            : QString::number(n));
        a->setCheckable(true);
        a->setData(QString::number(n));
        jobsGroup_->addAction(a);
        if (n == 0)
            jobs->addSeparator();
    }
    jobsGroup_->actions().first()->setChecked(true);
    // Off: a file with other hard links is replaced, as sed -i does, and its other names keep the old
    // content.
    keepLinksAction_ = options->addAction(QStringLiteral("保持硬链接"));
    keepLinksAction_->setObjectName(QStringLiteral("mnuKeepLinks"));
    keepLinksAction_->setCheckable(true);
    keepLinksAction_->setToolTip(
        QStringLiteral("有其他硬链接的文件原地改写，所有名字都看到新内容（原内容先完整保存在数据文件夹中）"));
    binaryAction_ = options->addAction(QStringLiteral("包括二进制文件"));
    binaryAction_->setObjectName(QStringLiteral("mnuBinary"));
    binaryAction_->setCheckable(true);
    undoCopyLimitAction_ = options->addAction(QStringLiteral("撤销副本上限..."));
    undoCopyLimitAction_->setObjectName(QStringLiteral("mnuUndoCopyLimit"));
    connect(undoCopyLimitAction_, &QAction::triggered, this, &MainWindow::onUndoCopyLimitTriggered);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    aboutAction_ = help->addAction(QStringLiteral("关于"));
    aboutAction_->setObjectName(QStringLiteral("mnuAbout"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::onAboutTriggered);
}

QList<StoredValue> MainWindow::storedValues()
{
    // A stored index outside 1 .. the last command selects the first.
    QList<StoredValue> values = {
        {QStringLiteral("Command/Command"), QStringLiteral("0"),
         [this](const QString& text) {
             const int command = wholeNumber(text, 0);
             commandButtons_[command >= 1 && command < static_cast<int>(kCommandCount) ? command : 0]
                 ->setChecked(true);
         },
         [this] { return QString::number(selectedCommand()); }}};
    for (CommandPanel* p : panels_) {
        for (StoredValue v : p->storedValues()) {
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
    // The values stored before "auto" and "keep" existed keep their meaning.
    values.append({QStringLiteral("Options/Encoding"), QStringLiteral("auto"), checkByData(encodingGroup_),
                   checkedData(encodingGroup_)});
    values.append({QStringLiteral("Options/LineEnding"), QStringLiteral("keep"),
                   checkByData(lineEndingGroup_), checkedData(lineEndingGroup_)});
    values.append({QStringLiteral("Options/Jobs"), QStringLiteral("0"), checkByData(jobsGroup_),
                   checkedData(jobsGroup_)});
    values.append(
        {QStringLiteral("Options/KeepLinks"), QStringLiteral("0"),
         [this](const QString& text) { keepLinksAction_->setChecked(text == QLatin1String("1")); },
         [this] { return keepLinksAction_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }});
    values.append(
        {QStringLiteral("Options/Binary"), QStringLiteral("0"),
         [this](const QString& text) { binaryAction_->setChecked(text == QLatin1String("1")); },
         [this] { return binaryAction_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }});
    values.append({QStringLiteral("Options/UndoCopyLimitMiB"), QStringLiteral("2048"),
                   [this](const QString& text) {
                       const int mib = wholeNumber(text, 2048);
                       undoCopyLimitMiB_ = mib >= 0 ? mib : 2048;
                   },
                   [this] { return QString::number(undoCopyLimitMiB_); }});
    return values;
}

QString MainWindow::encoding() const
{
    return encodingGroup_->checkedAction()->data().toString();
}

unsigned MainWindow::jobs() const
{
    return jobsGroup_->checkedAction()->data().toUInt();
}

bool MainWindow::keepLinks() const
{
    return keepLinksAction_->isChecked();
}

std::optional<LineEnding> MainWindow::lineEnding() const
{
    const QString chosen = lineEndingGroup_->checkedAction()->data().toString();
    if (chosen == QLatin1String("LF"))
        return LineEnding::Lf;
    if (chosen == QLatin1String("CRLF"))
        return LineEnding::CrLf;
    return std::nullopt;
}

void MainWindow::showPanel(int index)
{
    panelStack_->setCurrentIndex(index);
    panelFrame_->setTitle(commandButtons_[index]->text());
    // Only the Find panel has a box that can use more height: its result box.
    rightColumn_->setStretchFactor(panelFrame_, index == static_cast<int>(panelIndex<FindPanel>()) ? 1 : 0);
    updatePreviewButton();
}

void MainWindow::updatePreviewButton()
{
    // Find lines writes nothing, so there is nothing to preview.
    const bool writes = selectedCommand() != static_cast<int>(panelIndex<FindPanel>());
    previewButton_->setEnabled(writes && runButton_->isEnabled() && !jobRunning());
}

// ---- the window's place ----

void MainWindow::restorePlace()
{
    const std::unique_ptr<QSettings> settings = openSettings();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect primaryArea = primary->availableGeometry();
    const auto size = sizeFromText(settings->value(kSizeKey).toString());
    const auto position = pointFromText(settings->value(kPositionKey).toString());
    QRect wanted(QPoint(), size ? size->expandedTo(minimumSizeHint()) : this->size());
    if (position) {
        wanted.moveTopLeft(*position);
    } else {
        wanted.moveCenter(primaryArea.center());
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    setGeometry(placeOnScreens(wanted, screens, primaryArea));
    if (wholeNumber(settings->value(kMaximizedKey).toString(), 0) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::storePlace()
{
    // The place the window has when it is neither maximised nor full screen.
    const QRect normal = normalGeometry();
    if (normal.isEmpty())
        return;
    const std::unique_ptr<QSettings> settings = openSettings();
    settings->setValue(kPositionKey, pointText(normal.topLeft()));
    settings->setValue(kSizeKey, sizeText(normal.size()));
    settings->setValue(kMaximizedKey, isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}

int MainWindow::selectedCommand() const
{
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (commandButtons_[i]->isChecked())
            return static_cast<int>(i);
    }
    return 0;
}

void MainWindow::message(const QString& text, bool question)
{
    dialogs_.message(this, text, question ? QMessageBox::Question : QMessageBox::Information);
}

void MainWindow::selectCommand(int index)
{
    commandButtons_[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(kCommandCount) - 1))]
        ->setChecked(true);
}

void MainWindow::appendFiles(const QStringList& paths)
{
    fileList_->appendFiles(paths);
}

QStringList MainWindow::listedFiles() const
{
    return fileList_->listedFiles();
}

void MainWindow::onAboutTriggered()
{
    AboutDialog about(this);
    dialogs_.exec(about);
}

// ---- jobs ----

void MainWindow::setInputEnabled(bool enabled)
{
    for (QWidget* w : inputAreas_)
        w->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    cancelShortcut_->setEnabled(!enabled);
    // The progress and "取消" show once the walk has begun (walkStarted), not while the checks run.
    if (enabled) {
        progressBar_->setVisible(false);
        cancelButton_->setVisible(false);
    }
}

void MainWindow::walkStarted()
{
    progressBar_->setVisible(true);
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
}

void MainWindow::cancelJob()
{
    bridge_->cancel();
    cancelButton_->setEnabled(false);
}

JobContext MainWindow::jobContext() const
{
    JobContext context;
    for (const QString& file : listedFiles())
        context.files.push_back(localPath(file));
    context.dataDir = defaultDataDir();
    context.encoding = utf8(encoding());
    context.lineEnding = lineEnding();
    context.jobs = jobs();
    context.keepLinks = keepLinks();
    context.binary = binaryAction_->isChecked();
    context.undoCopyLimit = static_cast<std::uint64_t>(undoCopyLimitMiB_) << 20;
    return context;
}

void MainWindow::onRunClicked()
{
    if (jobRunning() || !runButton_->isEnabled())
        return;
    startJob(panels_[selectedCommand()]->read());
}

void MainWindow::startJob(const Panel& panel)
{
    JobContext context = jobContext();
    // An empty list is refused before any branch runs; the run button is never locked.
    if (!context.files.empty())
        startedWork(context.files.size());
    bridge_->start(panel, std::move(context));
}

void MainWindow::onPreviewClicked()
{
    if (jobRunning() || !previewButton_->isEnabled())
        return;
    const Panel panel = panels_[selectedCommand()]->read();
    JobContext context = jobContext();
    if (context.files.empty()) {
        bridge_->start(panel, std::move(context));
        return;
    }
    preview_ = std::make_unique<PreviewCollector>();
    context.preview = preview_.get();
    previewedPanel_ = panel;
    previewedCommand_ = selectedCommand();
    startedWork(context.files.size());
    bridge_->start(panel, std::move(context));
}

void MainWindow::previewEnded(const JobResult& result, PreviewCollector& collector)
{
    runButton_->setEnabled(true);
    updatePreviewButton();
    if (result.outcome == JobOutcome::Completed) {
        const bool reorders = previewedCommand_ == static_cast<int>(panelIndex<SortPanel>()) ||
                              previewedCommand_ == static_cast<int>(panelIndex<DistinctPanel>());
        PreviewDialog dialog(dialogs_, collector.take(), panels_[previewedCommand_]->caption(),
                             reorders ? PreviewDialog::Show::FirstLines : PreviewDialog::Show::Changes, this);
        // The window stays as the preview found it while the preview is open, so "应用" runs the job that was
        // previewed.
        if (dialogs_.exec(dialog) == QDialog::Accepted && previewedPanel_)
            startJob(*previewedPanel_);
    } else if (result.outcome == JobOutcome::Failed || result.outcome == JobOutcome::InternalError) {
        dialogs_.message(this, QString::fromStdString(result.error), QMessageBox::Warning);
    } else if (result.outcome == JobOutcome::Refused && !result.refusal.empty()) {
        message(QString::fromStdString(result.refusal));
    }
    previewedPanel_.reset();
    updateUndoAction();
    emit jobFinished();
}

void MainWindow::startedWork(std::size_t files)
{
    runButton_->setEnabled(false);
    previewButton_->setEnabled(false);
    jobReport_->clear();
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(0);
    progressBar_->setFormat(QStringLiteral("0/%1").arg(files));
    shownStep_ = ~std::uint64_t{0};
    filesInWork_.clear();
    setInputEnabled(false);
    progressTimer_->start();
}

void MainWindow::updateUndoAction()
{
    undoAction_->setEnabled(!jobRunning() && planUndo(defaultDataDir()).possible());
}

void MainWindow::onUndoTriggered()
{
    if (jobRunning() || !runButton_->isEnabled())
        return;
    const std::filesystem::path dataDir = defaultDataDir();
    const UndoPlan plan = planUndo(dataDir);
    if (!plan.possible()) {
        message(QString::fromStdString(plan.nothingToUndo()));
        updateUndoAction();
        return;
    }
    if (!dialogs_.question(this, QString::fromStdString(plan.heading() + plan.question())))
        return;
    JobContext context;
    context.dataDir = dataDir;
    const std::size_t files = plan.restore + plan.remove + plan.leave;
    startedWork(files);
    bridge_->startUndo(std::move(context), files);
}

void MainWindow::onUndoCopyLimitTriggered()
{
    bool ok = false;
    const QString text = dialogs_.getText(
        this, kAppTitle,
        QStringLiteral("数据文件夹与文件不在同一文件系统时，撤销需要复制原内容。每次处理最多复制多少 MiB？"),
        QString::number(undoCopyLimitMiB_), &ok);
    if (!ok)
        return;
    const int mib = wholeNumber(text, -1);
    if (mib < 0) {
        message(QStringLiteral("请输入 0 或更大的整数（MiB）！"));
        return;
    }
    undoCopyLimitMiB_ = mib;
}

void MainWindow::updateProgress()
{
    const JobBridge::Progress p = bridge_->progress();
    if (p.files == 0)
        return;
    const std::size_t done = std::min(p.filesDone, p.files);
    const double now =
        clock_ ? clock_()
               : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A streaming job is one step over the bytes of all its files (files when they hold no bytes); a
    // line-table job shows each file's step.
    const bool working = p.phase == JobPhase::Working;
    const std::uint64_t stepDone = working ? p.bytesDone : p.phaseDone;
    const std::uint64_t stepTotal = working ? std::max(p.bytesDone, p.bytesTotal) : p.phaseTotal;
    if (p.phaseSerial != shownStep_) {
        shownStep_ = p.phaseSerial;
        stepStarted_ = now;
        stepStartDone_ = stepDone;
    }
    const bool running = jobRunning() && done < p.files;
    ProgressView view = progressView(p.phase, stepDone, stepTotal, now - stepStarted_, stepStartDone_);
    if (working && p.bytesTotal == 0)
        view.permille = static_cast<int>(1000 * done / p.files);
    if (!running)
        view.permille = 1000 * done / p.files;
    if (view.permille) {
        progressBar_->setRange(0, 1000);
        progressBar_->setValue(*view.permille);
    } else {
        progressBar_->setRange(0, 0); // busy: the engine is sorting
    }
    QString format = QStringLiteral("%1/%2").arg(done).arg(p.files);
    if (running && !view.text.isEmpty())
        format += QStringLiteral("  ") + view.text;
    if (!filesInWork_.isEmpty() && running)
        format += QStringLiteral("  ") + filesInWork_;
    progressBar_->setFormat(format);
}

void MainWindow::showJobMessage(const QString& text, BranchUi::Icon icon)
{
    dialogs_.message(this, text,
                     icon == BranchUi::Icon::Question  ? QMessageBox::Question
                     : icon == BranchUi::Icon::Warning ? QMessageBox::Warning
                                                       : QMessageBox::Information);
}

void MainWindow::openPicker(BranchUi::Picker picker)
{
    if (picker == BranchUi::Picker::SplitOutDir)
        split()->pickOutputDir();
    else
        merge()->pickOutputFile();
}

QWidget* MainWindow::entryControl(Entry entry) const
{
    return panelStack_->findChild<QWidget*>(objectNameOf(entry));
}

void MainWindow::showStatus(const QString& text)
{
    // Remove duplicates and Sort lines say their step under their panel; the walks over several files at
    // once name the files in work, shown beside the progress.
    const int command = selectedCommand();
    if (command == static_cast<int>(panelIndex<DistinctPanel>()) ||
        command == static_cast<int>(panelIndex<SortPanel>())) {
        distinct()->showStatus(text);
        return;
    }
    filesInWork_ = text;
    updateProgress();
}

void MainWindow::showFileForm(const QString& path, const QString& form)
{
    // Stays after the job, so that the form of the last file can still be read.
    statusBar()->showMessage(QStringLiteral("%1：%2").arg(QFileInfo(path).fileName(), form));
}

void MainWindow::jobEnded(const JobResult& result, std::optional<Entry> focus)
{
    progressTimer_->stop();
    updateProgress();
    setInputEnabled(true);
    if (focus) {
        if (QWidget* w = entryControl(*focus))
            w->setFocus(Qt::OtherFocusReason);
    }
    // The collector outlives the job that reported to it (the bridge has ended it by now).
    const std::unique_ptr<PreviewCollector> preview = std::move(preview_);
    if (closeAfterJob_) {
        runButton_->setEnabled(true);
        updatePreviewButton();
        emit jobFinished();
        close();
        return;
    }
    // A job that stopped half way leaves no status of a file it no longer works on.
    if (result.outcome != JobOutcome::Completed && result.outcome != JobOutcome::Refused &&
        result.outcome != JobOutcome::Silent)
        distinct()->showIdleStatus();
    if (preview) {
        previewEnded(result, *preview);
        return;
    }
    const bool undo = result.report && result.report->command == "undo";
    if (result.outcome == JobOutcome::Completed && undo)
        message(reportDetailsText(*result.report));
    else if (result.outcome == JobOutcome::Completed) {
        QString text = QString::fromUtf8(kDoneMessage);
        if (const std::string notice = invalidTextNotice(result.invalidText); !notice.empty())
            text += QLatin1Char('\n') + QString::fromStdString(notice);
        // What undo will not be able to do is said now, not only in the details.
        if (result.report && result.report->undoLost)
            text +=
                QStringLiteral("\n注意：数据文件夹无法保存撤销所需的内容，这项作业不能撤销（见“详情”）。");
        else if (result.report && result.report->notKept > 0)
            text += QStringLiteral("\n注意：%1 个文件的原内容未能保存，撤销不能恢复它们（见“详情”）。")
                        .arg(QString::fromStdString(groupedNumber(result.report->notKept)));
        if (const std::string notText = notTextNotice(result.notText); !notText.empty())
            text += QLatin1Char('\n') + QString::fromStdString(notText);
        message(text);
    } else if (result.outcome == JobOutcome::Failed || result.outcome == JobOutcome::InternalError)
        dialogs_.message(this, QString::fromStdString(result.error), QMessageBox::Warning);
    else if (result.outcome == JobOutcome::Refused && !result.refusal.empty())
        message(QString::fromStdString(result.refusal)); // an undo that found nothing to undo
    // Once the message is closed, the status bar says what the job did.
    if (result.report && result.outcome != JobOutcome::Refused && result.outcome != JobOutcome::Silent)
        jobReport_->showReport(result.report);
    runButton_->setEnabled(true);
    updatePreviewButton();
    updateUndoAction();
    emit jobFinished();
}

// ---- closing ----

void MainWindow::requestClose()
{
    if (!jobRunning()) {
        close();
        return;
    }
    // Stop at the next line, then close once the job has ended.
    closeAfterJob_ = true;
    bridge_->cancel();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (jobRunning()) {
        event->ignore();
        if (closeAfterJob_ || !dialogs_.question(this, QString::fromUtf8(kCloseDuringJob)))
            return;
        if (jobRunning()) {
            // The window closes once the job has stopped (jobEnded).
            closeAfterJob_ = true;
            cancelJob();
            return;
        }
        // The job ended while the question was open: close now.
    }
    storeValues(stored_, *openSettings());
    storePlace();
    // The add-folder dialog stores its folder as it goes.
    fileList_->closeAddFolderDialog();
    event->accept();
}

} // namespace lindquay
