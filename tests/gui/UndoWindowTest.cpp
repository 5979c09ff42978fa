/*
 * Runs real delete and find jobs in a MainWindow and checks what the report line, the details
 * dialog and the undo action say and do afterwards. A test writes small files into its temporary
 * folder, hands them to the window, presses CmdDo, waits for the job, and then reads the files
 * back. Messages and questions go to a FakeDialogs object, which records them and gives the queued
 * answers. Answers and handlers must be set before the click or trigger that opens a dialog,
 * because they are used while that call is still running.
 */
#include "WindowTestSupport.h"

#include "gui/JobReportBar.h"

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>

#include <atomic>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// "撤销 12:03 的 特定行删除：将恢复 2 个文件，是否继续？": the question names the job and when it ended, a
// minute or so ago.
bool isUndoQuestion(const QString& question, const QString& rest)
{
    // The question shows the time only to the minute, and the clock may pass a minute between job
    // and check. A job that ended at 12:03:59 and is looked at at 12:04:01 fails to match with 0
    // seconds (12:04) and matches with 60 (12:03).
    for (int secondsAgo : {0, 60, 120}) {
        const QString when = QTime::currentTime().addSecs(-secondsAgo).toString(QStringLiteral("HH:mm"));
        if (question == QStringLiteral("撤销 %1 的 ").arg(when) + rest)
            return true;
    }
    return false;
}

} // namespace

// Every test starts with empty settings, a new folder and nothing to undo, because init() replaces
// all three members.
class UndoWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusBarShowsWhatTheJobDidAfterTheMessage();
    void undoAsksFirstAndRestores();
    void ctrlZUndoesOnlyWhenNoTextBoxHasTheFocus();
    void findWithoutMatchSaysSo();
    void cancelledJobSaysWhichFilesWereFinished();
    void completionSaysWhatCannotBeUndone();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Deletes the lines containing key from files and returns what waitForJob() returns, so
    // callers wrap it in QVERIFY.
    bool runDelete(MainWindow& w, const QString& key, const QStringList& files);

    std::unique_ptr<TestEnvironment> env_;
    FakeDialogs dialogs_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Also drops what the last test left in the dialogs: its onMessage handler, for one, refers to
// local variables that no longer exist.
void UndoWindowTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    dialogs_ = FakeDialogs();
    dir_ = std::make_unique<QTemporaryDir>();
}

void UndoWindowTest::cleanup()
{
    dir_.reset();
    env_.reset();
}

bool UndoWindowTest::runDelete(MainWindow& w, const QString& key, const QStringList& files)
{
    w.appendFiles(files);
    // Command 2 is line deletion. A first start has deletion by line numbers chosen there, so the
    // keyword way has to be picked before the key counts.
    control<QRadioButton>(w, "OptCommand", 2)->click();
    control<QRadioButton>(w, "OptDelLineByStr")->click();
    control<QLineEdit>(w, "txtDelKey")->setText(key);
    control<QPushButton>(w, "CmdDo")->click();
    return waitForJob(w);
}

// Follows one job through its three accounts: the message, the report line, and the details behind
// CmdJobDetails.
void UndoWindowTest::statusBarShowsWhatTheJobDidAfterTheMessage()
{
    MainWindow w(dialogs_);
    // The environment is new, so there is no job to undo yet.
    QVERIFY(!control<QAction>(w, "mnuUndo")->isEnabled());
    // Two of three lines contain the key, hence read 3, written 1, deleted 2 in the report.
    writeFile(path(QStringLiteral("a.txt")), "x 1\r\nkeep\r\nx 2\r\n");
    // A value the label never shows: if the handler did not run, the comparison with an empty
    // string fails instead of passing by chance.
    QString barDuringMessage = QStringLiteral("unset");
    dialogs_.onMessage = [&](const QString&) {
        barDuringMessage = control<QLabel>(w, "lblJobReport")->text();
    };
    QVERIFY(runDelete(w, QStringLiteral("x"), {path(QStringLiteral("a.txt"))}));
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("处理完成！")});
    // The report line is still empty while the message is up and is filled only after it.
    QCOMPARE(barDuringMessage, QString());
    const QString summary = control<QLabel>(w, "lblJobReport")->text();
    // The summary ends with the time used, which differs from run to run, so only the part before
    // it is compared.
    QVERIFY2(summary.startsWith(
                 QStringLiteral("特定行删除：处理 1 个文件，读取 3 行，写入 1 行，删除 2 行，用时 ")),
             qPrintable(summary));
    QVERIFY(control<QPushButton>(w, "CmdJobDetails")->isVisible() || !w.isVisible());

    QString details, title;
    bool wraps = false;
    // Must be queued before the click below. The handler copies what it needs into locals, because
    // the dialog need not exist once the click returns.
    dialogs_.execHandlers.append([&](QDialog& dialog) {
        auto* box = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtJobDetails"));
        details = box->toPlainText();
        wraps = box->lineWrapMode() == QPlainTextEdit::WidgetWidth;
        title = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    control<QPushButton>(w, "CmdJobDetails")->click();
    // The desktop adds " — Lindquay"; long lines wrap.
    QCOMPARE(title, QStringLiteral("详情"));
    QVERIFY(wraps);
    // The details give the full path, the file's counts and the form found in it; CR LF comes from
    // the bytes written above.
    QVERIFY2(details.contains(path(QStringLiteral("a.txt")) +
                              QStringLiteral("：读取 3 行，写入 1 行，删除 2 行；UTF-8，CR LF")),
             qPrintable(details));
    QVERIFY(control<QAction>(w, "mnuUndo")->isEnabled());
}

// Triggers undo twice, first declined and then accepted, and ends with the case where nothing is
// left.
void UndoWindowTest::undoAsksFirstAndRestores()
{
    MainWindow w(dialogs_);
    const QByteArray before = "x\r\n1\r\n";
    writeFile(path(QStringLiteral("a.txt")), before);
    writeFile(path(QStringLiteral("b.txt")), before);
    QVERIFY(
        runDelete(w, QStringLiteral("x"), {path(QStringLiteral("a.txt")), path(QStringLiteral("b.txt"))}));
    // Forgets the completion message of the deletion, so that the list checked later holds just
    // what undo shows.
    dialogs_.shown.clear();

    // 否 leaves everything as the job left it.
    control<QAction>(w, "mnuUndo")->trigger();
    // No answer was queued, and the fake dialogs then take the question as declined.
    QCOMPARE(dialogs_.questions.size(), 1);
    QVERIFY2(isUndoQuestion(dialogs_.questions[0], QStringLiteral("特定行删除：将恢复 2 个文件，是否继续？")),
             qPrintable(dialogs_.questions[0]));
    QVERIFY(!w.jobRunning());
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("1\r\n"));

    dialogs_.questionAnswers = {true};
    control<QAction>(w, "mnuUndo")->trigger();
    // An accepted undo runs as a job of its own, so the files are ready to compare only after this
    // wait.
    QVERIFY(waitForJob(w));
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), before);
    QCOMPARE(readFile(path(QStringLiteral("b.txt"))), before);
    QCOMPARE(dialogs_.messages().size(), 1);
    // value(0) gives an empty string on an empty list, where [0] would be out of range.
    QVERIFY2(dialogs_.messages().value(0).startsWith(QStringLiteral("已撤销：恢复 2 个文件")),
             qPrintable(dialogs_.messages().value(0)));
    QVERIFY(control<QLabel>(w, "lblJobReport")->text().startsWith(QStringLiteral("已撤销：恢复 2 个文件")));
    // Nothing is left to undo.
    QVERIFY(!control<QAction>(w, "mnuUndo")->isEnabled());
    dialogs_.shown.clear();
    // Called directly because the action is disabled by now, and trigger() on a disabled QAction
    // does nothing.
    w.onUndoTriggered();
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("没有可以撤销的处理。")});
}

// Ctrl+Z has two owners: a text box undoes its own typing, and elsewhere the window's undo action
// gets the key.
void UndoWindowTest::ctrlZUndoesOnlyWhenNoTextBoxHasTheFocus()
{
    MainWindow w(dialogs_);
    w.show();
    // Both focus and shortcuts need an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    writeFile(path(QStringLiteral("a.txt")), "x\r\n1\r\n");
    QVERIFY(runDelete(w, QStringLiteral("x"), {path(QStringLiteral("a.txt"))}));

    // In the key box, Ctrl+Z is the box's own.
    control<QLineEdit>(w, "txtDelKey")->setFocus();
    // QLineEdit claims the standard undo key before shortcuts are matched, so the menu's action
    // must not fire and no question may appear.
    QTest::keyClick(control<QLineEdit>(w, "txtDelKey"), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(dialogs_.questions.isEmpty());

    // A push button has no use for Ctrl+Z, so the same chord now reaches the action and asks once.
    // Unanswered, it leaves the file as the job wrote it.
    control<QPushButton>(w, "CmdDo")->setFocus();
    QTest::keyClick(control<QPushButton>(w, "CmdDo"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(dialogs_.questions.size(), 1);
    QVERIFY2(isUndoQuestion(dialogs_.questions[0], QStringLiteral("特定行删除：将恢复 1 个文件，是否继续？")),
             qPrintable(dialogs_.questions[0]));
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("1\r\n"));
}

void UndoWindowTest::findWithoutMatchSaysSo()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("a.txt")), "apple\r\n");
    w.appendFiles({path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("cherry"));
    control<QPushButton>(w, "CmdDo")->click();
    QVERIFY(waitForJob(w));
    // A search without a match still completes normally; the news is in the report line alone.
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("处理完成！")});
    QVERIFY2(control<QLabel>(w, "lblJobReport")->text().startsWith(QStringLiteral("未找到匹配的行")),
             qPrintable(control<QLabel>(w, "lblJobReport")->text()));
    // Find changes nothing, so there is nothing to undo.
    QVERIFY(!control<QAction>(w, "mnuUndo")->isEnabled());
}

// Cancels a three-file job at a fixed moment, after two files, by pressing the button from inside
// the progress callback.
void UndoWindowTest::cancelledJobSaysWhichFilesWereFinished()
{
    MainWindow w(dialogs_);
    // One file after the other, so that the cancel comes between the second and the third.
    menuChoices(w, "mnuJobs").at(1)->trigger();
    // 4000 lines a file, with every other one to be deleted, so an untouched third file differs
    // clearly from a processed one.
    QByteArray content;
    for (int i = 0; i < 2000; ++i)
        content += "x\r\nkeep\r\n";
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        writeFile(path(QString::fromLatin1(name)), content);
    // Atomic because the observer is called outside the window's thread; a blocking queued call to
    // the same thread would lock up.
    std::atomic<bool> cancelled{false};
    w.setProgressObserver([&](std::size_t filesDone, std::size_t) {
        // exchange() returns the old value, so the click happens once even if two finished files
        // are reported again. The blocking call holds the worker until the click is handled, which
        // keeps the third file from finishing first.
        if (filesDone == 2 && !cancelled.exchange(true))
            QMetaObject::invokeMethod(
                &w, [&w] { control<QPushButton>(w, "CmdCancelJob")->click(); }, Qt::BlockingQueuedConnection);
    });
    QVERIFY(runDelete(
        w, QStringLiteral("x"),
        {path(QStringLiteral("1.txt")), path(QStringLiteral("2.txt")), path(QStringLiteral("3.txt"))}));
    QCOMPARE(control<QLabel>(w, "lblJobReport")->text(),
             QStringLiteral("已取消：完成 2 个文件，第 3 个文件保持原样"));
    // The third file is byte for byte the original, while the two finished ones can still be
    // undone.
    QCOMPARE(readFile(path(QStringLiteral("3.txt"))), content);
    QVERIFY(control<QAction>(w, "mnuUndo")->isEnabled());
}

// A job that could not keep old content says so in its completion message and the report line, not only in
// the details.
void UndoWindowTest::completionSaysWhatCannotBeUndone()
{
    MainWindow w(dialogs_);
    // Undo's folder takes no new job folder (chattr +i, which root cannot get past either).
    const QString undo = QFile::decodeName(qgetenv("LINDQUAY_DATA_DIR")) + QStringLiteral("/undo");
    // Made before any job runs, so that it can be locked while still empty.
    QVERIFY(QDir().mkpath(undo));
    QFile::setPermissions(undo, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QProcess::execute() also returns a non-zero value when chattr cannot be started, so that
    // case skips the test too.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), undo}) != 0)
        QSKIP("chattr +i is not available here (needs root and a file system that has it)");
    // Clears the flag on every way out, including the early return of a failed QVERIFY; an
    // immutable folder could not be deleted afterwards.
    struct Unlock
    {
        QString folder;
        ~Unlock() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}); }
    } unlock{undo};
    writeFile(path(QStringLiteral("a.txt")), "x\r\n1\r\n");
    QVERIFY(runDelete(w, QStringLiteral("x"), {path(QStringLiteral("a.txt"))}));
    // Missing room for the old content does not stop the job: the deletion is done and only the
    // undo is lost.
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("1\r\n"));
    QCOMPARE(dialogs_.messages().size(), 1);
    const QString done = dialogs_.messages()[0];
    // The note follows the usual text on a new line, so the exact comparison used in the other
    // tests would not fit here.
    QVERIFY2(done.startsWith(QStringLiteral("处理完成！\n")) && done.contains(QStringLiteral("不能撤销")),
             qPrintable(done));
    QVERIFY2(control<QLabel>(w, "lblJobReport")->text().contains(QStringLiteral("不能撤销")),
             qPrintable(control<QLabel>(w, "lblJobReport")->text()));
}

QTEST_MAIN(UndoWindowTest)
#include "UndoWindowTest.moc"
