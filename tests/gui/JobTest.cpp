/*
 * Drives the main window through its controls and checks what its jobs write, show and leave
 * behind. A test writes input into a temporary folder, sets boxes and options, clicks the run
 * button through run() and then compares messages, files and control states. What happens during a
 * job is seen through a progress observer, which is called on a working thread and hops to the
 * window's thread, holding the job while it looks or presses something. Message hooks on the fake
 * dialogs do the same for the moments when a message is up. Observers and hooks write into locals
 * by reference, so those locals must outlive the job.
 */
#include "WindowTestSupport.h"

#include "gui/ProgressText.h"

#include "cli/Cli.h"
#include "gui/FileListBox.h"
#include "gui/FileListFrame.h"
#include "gui/panels/FindPanelWidget.h"
#include "platform/Files.h"
#include "textio/NumberText.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include <filesystem>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// The longest name, in bytes, that a file in folder may have.
long longestNameIn(const QString& folder)
{
    // The error code picks the overload that reports instead of throwing. It is dropped here, so a
    // caller sees nothing but the returned number.
    std::error_code ec;
    // Going through UTF-16 keeps folder names with non-ASCII characters whole, whatever the narrow
    // encoding of the platform is.
    return static_cast<long>(
        lindquay::platform::longestName(std::filesystem::path(folder.toStdU16String()), ec));
}

// Gives an existing file a second name. The result is a bool so that a test can wrap the call in
// QVERIFY and stop at once where links cannot be made, instead of failing later on file contents.
bool makeHardLink(const QString& existing, const QString& name)
{
    std::error_code ec;
    std::filesystem::create_hard_link(std::filesystem::path(existing.toStdU16String()),
                                      std::filesystem::path(name.toStdU16String()), ec);
    // An unset error code is the success sign of create_hard_link, which returns nothing itself.
    return !ec;
}

} // namespace

namespace {

// The completion message, compared as a whole. When a job met bytes foreign to the encoding, a
// notice is appended to this same text, so tests for that build their expectation from kDone plus
// the notice.
const QString kDone = QStringLiteral("处理完成！");

// What the window looked like while its job was running, seen from the job's first progress report.
struct DuringJob
{
    // Set by the first report. Check it before the other fields: without a report they still hold
    // their defaults.
    bool seen = false;
    // The defaults from here on are the opposite of what a normal running job shows (input locked,
    // bar and cancel button out, wait pointer on), so a snapshot that was not taken fails those
    // checks instead of passing them by accident.
    bool inputEnabled = true;
    bool menuEnabled = true;
    bool runEnabled = true;
    bool progressVisible = false;
    bool cancelEnabled = false;
    bool busy = false;
};

// Installs an observer that photographs the window at the first report and, with cancel set,
// presses the cancel button when the job reaches file cancelAtFile. The index counts from 0. Both
// w and during are captured by reference and must live until the job has ended or the observer is
// replaced.
void watchJob(MainWindow& w, DuringJob& during, bool cancel = false, std::size_t cancelAtFile = 0)
{
    w.setProgressObserver([&w, &during, cancel, cancelAtFile](std::size_t filesDone, std::size_t current) {
        // After the snapshot, a report is let through only if it may be the one to cancel at. With
        // cancelAtFile 1 that is the report (1, 1): file 0 is finished and file 1 is current. The
        // rest return at once, so the job is not slowed by a thread hop per report.
        if (during.seen && !(cancel && current == cancelAtFile && filesDone == current))
            return;
        // Widgets may be touched only on the window's thread, while the observer runs on a worker.
        // The blocking connection makes the worker wait for the lambda, which keeps the job at
        // this point while the controls are read, and keeps the by-reference captures of this
        // call's parameters valid.
        QMetaObject::invokeMethod(
            &w,
            [&] {
                if (!during.seen) {
                    during.seen = true;
                    // One flag stands for three input areas: it is true when all of them accept
                    // input.
                    during.inputEnabled =
                        control<QWidget>(w, "FrameTop")->isEnabled() &&
                        control<QGroupBox>(w, "fraCommand")->isEnabled() &&
                        control<QRadioButton>(w, "OptCommand", 0)->parentWidget()->isEnabled();
                    during.menuEnabled = w.menuBar()->isEnabled();
                    during.runEnabled = control<QPushButton>(w, "CmdDo")->isEnabled();
                    // isHidden() asks for the widget's own state. isVisible() would be false for
                    // each child of a window that was not shown, and many tests here never show
                    // theirs.
                    during.progressVisible = !control<QProgressBar>(w, "jobProgress")->isHidden();
                    during.cancelEnabled = !control<QPushButton>(w, "CmdCancelJob")->isHidden() &&
                                           control<QPushButton>(w, "CmdCancelJob")->isEnabled();
                    // overrideCursor() is null while no override is set, so the pointer is tested
                    // before its shape is asked for.
                    during.busy = QGuiApplication::overrideCursor() &&
                                  QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
                }
                // The file index is tested again because the first report gets here for the
                // snapshot whatever file it is about. With cancelAtFile 1, a first report for file
                // 0 must not press the button.
                if (cancel && current == cancelAtFile && control<QPushButton>(w, "CmdCancelJob")->isEnabled())
                    control<QPushButton>(w, "CmdCancelJob")->click();
            },
            Qt::BlockingQueuedConnection);
    });
}

} // namespace

// Qt Test finds the private slots by reflection and runs them in the order declared. A slot whose
// name ends in _data supplies the rows for the slot of the same name, and init() and cleanup()
// surround each row, not just each slot. State in the members therefore lasts for one row.
class JobTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyListIsRefusedWithoutLockingTheRunButton();
    void splitRunsFromTheWindow();
    void mergeRunsFromTheWindow();
    void progressCountsFilesAndBytes();
    void checksShowTheirMessageAndMoveTheFocus_data();
    void checksShowTheirMessageAndMoveTheFocus();
    void deleteRunsFromTheWindow_data();
    void deleteRunsFromTheWindow();
    void findFillsTheResultBox();
    void findListsNamesCountsAndContextFromTheWindow();
    void splitWaysAndMergeNamesRunFromTheWindow();
    void patternGivesTheSameResultInTheWindowAndTheCli();
    void findSendsManyResultsInOrder();
    void distinctRunsAndReportsItsStatus();
    void distinctOptionsKeepTheFirstCopies_data();
    void distinctOptionsKeepTheFirstCopies();
    void sortRunsBothWays_data();
    void sortRunsBothWays();
    void headTailRunsWithoutTheBusyPointer();
    void cancelLeavesTheOutputWhole();
    void cancelStopsAnInPlaceRewriteBetweenFiles();
    void closeRequestDuringAJobStopsItFirst();
    void closingDuringAJobAsksFirst_data();
    void closingDuringAJobAsksFirst();
    void escapeCancelsARunningJob();
    void progressAndCancelShowOnlyOnceTheWalkHasBegun();
    void filesInWorkShowBesideTheProgress();
    void statusLineIsIdleAgainAfterACancelOrAFailure_data();
    void statusLineIsIdleAgainAfterACancelOrAFailure();
    void deletingTheWindowDuringAJobStopsItAndReturns_data();
    void deletingTheWindowDuringAJobStopsItAndReturns();
    void failingFileShowsItsReasonAndTheWindowRecovers();
    void aJobWithoutAThreadSaysWhyAndTheWindowRecovers();
    void lineEndOptionAppliesToTheCommands();
    void encodingOptionAppliesToTheCommands();
    void keepLinksOptionWritesAFileWithOtherNamesInPlace();
    void eachFilesFormShowsInTheStatusLineAndForeignBytesAreNamed();
    void statusLineNamesTheFormARewriteWrites();
    void progressViewSaysStepRateAndTimeLeft_data();
    void progressViewSaysStepRateAndTimeLeft();
    void sortShowsEachStepWithItsOwnBar();

private:
    // Not a slot on purpose of its section: under private slots it would be taken for a test.
    bool run(MainWindow& w);
    // Valid between init() and cleanup() only, because dir_ is null outside them. It builds a name
    // and creates nothing.
    QString path(const QString& name) const { return dir_->filePath(name); }

    // Held by pointer so that a fresh environment can be made for each row and ended at a chosen
    // moment in cleanup().
    std::unique_ptr<TestEnvironment> env_;
    // Stands in for the user at message, question and picker dialogs: it hands out the answers a
    // test has queued and records what was shown. Answers and hooks have to be set before the
    // click that leads to the dialog.
    FakeDialogs dialogs_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Builds the world of one test row. The window itself is not made here, since tests set up files,
// answers or hooks around its construction in different ways.
void JobTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    // A new object drops recorded messages, queued answers and above all the hooks of the row
    // before, which captured locals of a test function that has since returned.
    dialogs_ = FakeDialogs();
    dir_ = std::make_unique<QTemporaryDir>();
}

// Qt Test calls this after a failed row too, so no test needs to tidy up its folder. Windows made
// on a test's stack are gone by this time.
void JobTest::cleanup()
{
    // Taken down in the reverse order of init(): the folder with its files first, the environment
    // last.
    dir_.reset();
    env_.reset();
}

// Clicks the run button and waits until the window is done with the job. Refused jobs come through
// here as well, so a true result says that the wait ended well, not that any file was processed;
// tests look at the messages for that.
bool JobTest::run(MainWindow& w)
{
    control<QPushButton>(w, "CmdDo")->click();
    return waitForJob(w);
}

// With no files listed the click is answered by a message and no job begins, so the test clicks
// directly and looks at the window without waiting.
void JobTest::emptyListIsRefusedWithoutLockingTheRunButton()
{
    MainWindow w(dialogs_);
    // Starts as false so that the later check fails if the message hook is not called at all.
    bool runEnabledDuringMessage = false;
    dialogs_.onMessage = [&](const QString&) {
        runEnabledDuringMessage = control<QPushButton>(w, "CmdDo")->isEnabled();
    };
    control<QPushButton>(w, "CmdDo")->click();
    QVERIFY(!w.jobRunning());
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("没有需要处理的文件！")});
    // value(0) gives a default entry for an empty list where at(0) would abort the run.
    QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Information);
    QVERIFY(runEnabledDuringMessage);
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
}

// Covers a whole split: the pieces, the folder written back into its box, the locked window during
// the job and its state afterwards. Five numbered lines at two per piece give three pieces, and
// the head line "t" is repeated on top of each without counting towards the two.
void JobTest::splitRunsFromTheWindow()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("in.txt")), "t\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
    w.appendFiles({path(QStringLiteral("in.txt"))});
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("2"));
    control<QLineEdit>(w, "txtHeadLines")->setText(QStringLiteral("1"));
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("out")));
    control<QRadioButton>(w, "OptNewName", 0)->click();
    // Starts as true, the opposite of what is expected, so a completion message that does not come
    // makes the check below fail.
    bool runEnabledAtDone = true;
    dialogs_.onMessage = [&](const QString&) {
        runEnabledAtDone = control<QPushButton>(w, "CmdDo")->isEnabled();
    };
    DuringJob during;
    watchJob(w, during);
    QVERIFY(run(w));

    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QVERIFY(!dialogs_.shown.value(0).busy); // the pointer is back before the message
    // At the completion message the run button is still locked, unlike at the refusal of an empty
    // list, where it stays enabled. It is freed once the message has been dealt with.
    QVERIFY(!runEnabledAtDone);
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QCOMPARE(readFile(path(QStringLiteral("out/in-1.txt"))), QByteArray("t\r\n1\r\n2\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("out/in-2.txt"))), QByteArray("t\r\n3\r\n4\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("out/in-3.txt"))), QByteArray("t\r\n5\r\n"));
    // The check's write-back.
    QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), path(QStringLiteral("out/")));

    // Tested first, since the flags after it mean something only if a report was seen.
    QVERIFY(during.seen);
    QVERIFY(!during.inputEnabled);
    QVERIFY(!during.menuEnabled);
    QVERIFY(!during.runEnabled);
    QVERIFY(during.progressVisible);
    QVERIFY(during.cancelEnabled);
    QVERIFY(during.busy);
    // Override cursors form a stack in Qt. A null result shows that each one set by the job was
    // taken back.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(control<QWidget>(w, "FrameTop")->isEnabled());
    QVERIFY(control<QProgressBar>(w, "jobProgress")->isHidden());
    // The bar is hidden by now but is left full, not reset.
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->value(),
             control<QProgressBar>(w, "jobProgress")->maximum());
}

// Merges three entries, of which the first and third are the same file, so a repeated entry has to
// be written twice. One blank line follows each part, the last one included, and the bare LF of
// b.txt comes out as CR LF like the first listed file.
void JobTest::mergeRunsFromTheWindow()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("a.txt")), "a1\r\na2\r\n");
    writeFile(path(QStringLiteral("b.txt")), "b1\n");
    w.appendFiles(
        {path(QStringLiteral("a.txt")), path(QStringLiteral("b.txt")), path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    control<QLineEdit>(w, "TxtUniteBlankLines")->setText(QStringLiteral("1"));
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))),
             QByteArray("a1\r\na2\r\n\r\nb1\r\n\r\na1\r\na2\r\n\r\n"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// Checks that the bar moves by bytes inside a file and not just from file to file, while its text
// counts finished files.
void JobTest::progressCountsFilesAndBytes()
{
    MainWindow w(dialogs_);
    QByteArray big;
    // The lines add up to about 2 MB (100000 times 16 bytes plus 488890 digits), enough for
    // several reports while one file is read.
    for (int i = 0; i < 100000; ++i)
        big += "progress line " + QByteArray::number(i) + "\r\n";
    writeFile(path(QStringLiteral("a.txt")), big);
    // Listing one file twice gives two parts of equal size, so the first ends at exactly half of
    // the bar.
    w.appendFiles({path(QStringLiteral("a.txt")), path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    QList<std::pair<int, QString>> seen; // value and text of the bar at each report
    w.setProgressObserver([&](std::size_t, std::size_t) {
        QMetaObject::invokeMethod(
            &w,
            [&] {
                // Refreshes the bar by hand so that its value belongs to this report and does not
                // depend on when the window last refreshed itself.
                w.updateProgress();
                seen.append({control<QProgressBar>(w, "jobProgress")->value(),
                             control<QProgressBar>(w, "jobProgress")->format()});
            },
            Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    // Guards the loop below, which would prove nothing with too few samples.
    QVERIFY(seen.size() > 4);
    QCOMPARE(seen.first().first, 0);
    QCOMPARE(seen.first().second, QStringLiteral("0/2"));
    bool midFirstFile = false;
    bool secondFile = false;
    for (int i = 1; i < seen.size(); ++i) {
        QVERIFY(seen[i].first >= seen[i - 1].first); // never goes back
        // The bar ends at 1000, so with two equal files a value between 0 and 500 lies inside the
        // first one. Bytes must have been counted for it to appear, because counting files alone
        // would give 0, 500 and 1000.
        midFirstFile |= seen[i].first > 0 && seen[i].first < 500;
        secondFile |= seen[i].second == QLatin1String("1/2");
    }
    QVERIFY(midFirstFile); // bytes of the current file count
    QVERIFY(secondFile);
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->value(),
             control<QProgressBar>(w, "jobProgress")->maximum());
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->format(), QStringLiteral("2/2"));
}

// Each row names the mistake to make, the messages it must bring, whether the first message is a
// question rather than a warning, and the object name of the box that must get the focus. An empty
// focus means that the focus is not checked.
void JobTest::checksShowTheirMessageAndMoveTheFocus_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("focus");
    QTest::newRow("split: no line count")
        << "split-lines" << QStringList{"请输入以多少行作为一个拆分单元？"} << false << "txtLines";
    // Zero is one below the smallest number allowed. The expected text comes from the program's
    // own helper, so the row fixes the label and the limits but not the wording around them.
    QTest::newRow("split: zero lines")
        << "split-zero"
        << QStringList{QString::fromStdString(invalidNumberMessage("每…行拆分为一个文件", 1, INT32_MAX))}
        << false << "txtLines";
    // The missing folder is asked for and not refused, hence the question; a picker follows, whose
    // answer the test queues.
    QTest::newRow("split: no output folder")
        << "split-outdir" << QStringList{"请选择分拆后新文件输出目录？"} << true << "";
    QTest::newRow("split: no name length")
        << "split-namechars" << QStringList{"请输入提取新文件首行的前多少个字符作为文件名？"} << false << "";
    // Rows are built before init() runs, when dir_ does not exist yet. The limit is therefore
    // taken from the system's temporary folder, which is where QTemporaryDir puts its own.
    QTest::newRow("split: output folder too long for the names")
        << "split-toolong"
        << QStringList{QStringLiteral("分割后新文件名的长度超出系统文件名长度限制（最长 %1 字节）！")
                           .arg(longestNameIn(QDir::tempPath())),
                       "请重新输入！"}
        << false << "txtNewName";
    QTest::newRow("merge: pasted text for the blank lines")
        << "merge-blank"
        << QStringList{QString::fromStdString(invalidNumberMessage("文件之间插入…条空行", 0, INT16_MAX))}
        << false << "TxtUniteBlankLines";
    QTest::newRow("merge: no output file")
        << "merge-file" << QStringList{"请输入合并后的新文件名称？"} << true << "";
    QTest::newRow("delete: no range")
        << "delete-range" << QStringList{"请输入要删除的行！"} << false << "txtDelLinesStart";
    QTest::newRow("delete: no key") << "delete-key" << QStringList{"请输入要删除行的匹配字！"} << false
                                    << "txtDelKey";
    QTest::newRow("find: no key") << "find-key" << QStringList{"请输入要查询的内容！"} << false
                                  << "txtSearchKey";
    // The pattern "(one" has four characters, and the missing bracket is noticed at the end, so
    // the position given is 5.
    QTest::newRow("delete: bad pattern")
        << "delete-pattern" << QStringList{"正则表达式有误（第 5 个字符）：缺少右括号“)”"} << false
        << "txtDelKey";
    // Positions count characters, not bytes: "[中文" has three characters, so its end is position 4,
    // though it takes seven bytes in UTF-8.
    QTest::newRow("find: bad pattern")
        << "find-pattern" << QStringList{"正则表达式有误（第 4 个字符）：字符类缺少右方括号“]”"} << false
        << "txtSearchKey";
    // Nothing to do is said, not done silently.
    QTest::newRow("delete: no character ticked")
        << "delete-charset"
        << QStringList{"“删除只含有以下特列字符的行”要勾选“TAB键符”和“空格字符”中的至少一项！"} << false
        << "ChkSpecialChar0";
    // Adding nothing to the lines would be a job without effect. Emptying both boxes is refused
    // here, while the same empty boxes are accepted once blanks are to be trimmed, as the head and
    // tail test shows.
    QTest::newRow("headtail: both texts empty")
        << "headtail-empty" << QStringList{"请在“行首：自定义”或“行尾：自定义”中输入要加在每行前后的文字！"}
        << false << "txtLineHead";
}

// Sets up a split that would work, spoils one thing according to the row, runs, and checks that
// the refusal left no trace on disk.
void JobTest::checksShowTheirMessageAndMoveTheFocus()
{
    QFETCH(QString, check);
    QFETCH(QStringList, messages);
    QFETCH(bool, question);
    QFETCH(QString, focus);
    const QByteArray content("one\r\n\r\ntwo\r\n");
    writeFile(path(QStringLiteral("in.txt")), content);
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({path(QStringLiteral("in.txt"))});
    // The focus starts on a button that no row expects, so a match below can come only from the
    // check having moved it.
    control<QPushButton>(w, "CmdFile", 0)->setFocus();
    // Valid entries for a split. Rows for the split spoil one of these three; they choose no
    // command because splitting is what a fresh window starts with.
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("2"));
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("out")));
    control<QLineEdit>(w, "txtNewName")->setText(QStringLiteral("5"));

    if (check == QLatin1String("split-lines")) {
        control<QLineEdit>(w, "txtLines")->clear();
    } else if (check == QLatin1String("split-zero")) {
        control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("0"));
    } else if (check == QLatin1String("split-outdir")) {
        // Spaces alone must count as no folder.
        control<QLineEdit>(w, "txtSplitOutDir")->setText(QStringLiteral("  "));
        // The answer for the folder picker that opens after the question.
        dialogs_.folderAnswers = {path(QStringLiteral("picked"))};
    } else if (check == QLatin1String("split-namechars")) {
        control<QLineEdit>(w, "txtNewName")->clear();
    } else if (check == QLatin1String("split-toolong")) {
        // More characters than a name of this folder can hold, with ".txt".
        control<QLineEdit>(w, "txtNewName")->setText(QString::number(longestNameIn(dir_->path()) - 3));
    } else if (check == QLatin1String("merge-blank")) {
        control<QRadioButton>(w, "OptCommand", 1)->click();
        control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
        // A typed letter might be stopped by the box, but setText() puts it in as pasting would,
        // so the check at the start of the job has to catch it.
        control<QLineEdit>(w, "TxtUniteBlankLines")->setText(QStringLiteral("x"));
    } else if (check == QLatin1String("merge-file")) {
        control<QRadioButton>(w, "OptCommand", 1)->click();
        // The file box is left empty, and the save dialog will return this name.
        dialogs_.saveAnswers = {path(QStringLiteral("chosen.txt"))};
    } else if (check == QLatin1String("delete-range")) {
        control<QRadioButton>(w, "OptCommand", 2)->click();
        // The end box is cleared too, so that the empty start box has nothing to fall back on.
        control<QLineEdit>(w, "txtDelLinesStart")->clear();
        control<QLineEdit>(w, "txtDelLinesEnd")->clear();
    } else if (check == QLatin1String("delete-key")) {
        control<QRadioButton>(w, "OptCommand", 2)->click();
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        control<QLineEdit>(w, "txtDelKey")->clear();
    } else if (check == QLatin1String("find-key")) {
        control<QRadioButton>(w, "OptCommand", 3)->click();
        control<QLineEdit>(w, "txtSearchKey")->clear();
    } else if (check == QLatin1String("delete-pattern")) {
        control<QRadioButton>(w, "OptCommand", 2)->click();
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("(one"));
        control<QCheckBox>(w, "ChkDelRegex")->setChecked(true);
    } else if (check == QLatin1String("delete-charset")) {
        control<QRadioButton>(w, "OptCommand", 2)->click();
        // Selects the mode and leaves both character boxes unticked, which is the whole mistake of
        // this row.
        control<QRadioButton>(w, "OptDelNullLine")->click();
    } else if (check == QLatin1String("headtail-empty")) {
        control<QRadioButton>(w, "OptCommand", 6)->click();
        control<QRadioButton>(w, "OptLineHeader0")->click();
        control<QLineEdit>(w, "txtLineHead")->clear();
        control<QLineEdit>(w, "txtLineTail")->clear();
    } else if (check == QLatin1String("find-pattern")) {
        control<QRadioButton>(w, "OptCommand", 3)->click();
        // Old results put in beforehand show whether a refused search clears them.
        control<QPlainTextEdit>(w, "txtSearchResult")->setPlainText(QStringLiteral("left from before"));
        control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("[中文"));
        control<QCheckBox>(w, "ChkSearchRegex")->setChecked(true);
    }
    // A refusal ends the job before any file is read, yet the window goes through its normal start
    // and end, so waiting for it works here too.
    QVERIFY(run(w));

    // The whole list is compared, so a completion message after the refusal would fail the row.
    // For the two picker rows this shows that choosing a name does not start the job by itself.
    QCOMPARE(dialogs_.messages(), messages);
    // A refusal warns: the job did not run.
    QCOMPARE(dialogs_.shown.value(0).icon, question ? QMessageBox::Question : QMessageBox::Warning);
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(readFile(path(QStringLiteral("in.txt"))), content);
    // No output folder may be created before the checks have passed.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
    // focusWidget() on the window gives the child that would have the focus once the window is
    // active, so the test does not depend on the desktop activating it.
    if (!focus.isEmpty())
        QCOMPARE(w.focusWidget() ? w.focusWidget()->objectName() : QString(), focus);
    if (check == QLatin1String("split-outdir")) {
        QCOMPARE(dialogs_.folderCaptions, QStringList{QStringLiteral("请选择一个文件夹")});
        // The picked folder stands in the box exactly as chosen; the closing slash seen after a
        // completed split is added by a later run.
        QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), path(QStringLiteral("picked")));
    }
    if (check == QLatin1String("merge-file")) {
        QCOMPARE(dialogs_.saveCalls, 1);
        QCOMPARE(control<QLineEdit>(w, "txtUniteFile")->text(), path(QStringLiteral("chosen.txt")));
    }
    // The number that cannot work is removed so that the user starts afresh. For a limit of 255
    // bytes the row enters 252, and 252 characters plus the four of ".txt" make 256, one too many.
    if (check == QLatin1String("split-toolong"))
        QCOMPARE(control<QLineEdit>(w, "txtNewName")->text(), QString());
    if (check == QLatin1String("merge-blank"))
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("all.txt"))));
    if (check == QLatin1String("delete-range"))
        QCOMPARE(control<QLineEdit>(w, "txtDelLinesEnd")->text(),
                 QString()); // filled from the empty start box
    if (check == QLatin1String("find-pattern"))
        QCOMPARE(control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText(),
                 QStringLiteral("left from before"));
}

// The mode decides which options deleteRunsFromTheWindow() sets. The suffix "+keep" uses the same
// options with the choice reversed, so such a row shares its input with the plain row and expects
// the complement of its output.
void JobTest::deleteRunsFromTheWindow_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    // The range includes both ends: 2 to 3 removes two lines.
    QTest::newRow("range") << "range" << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n")
                           << QByteArray("1\r\n4\r\n5\r\n");
    QTest::newRow("range, end filled in")
        << "range-start" << QByteArray("1\r\n2\r\n3\r\n") << QByteArray("1\r\n3\r\n");
    // The key must occur at least twice in a line. "apple" has it once and stays, "apple apple"
    // goes, and "APPLE APPLE" stays because case counts.
    QTest::newRow("key twice") << "key" << QByteArray("apple\r\napple apple\r\nAPPLE APPLE\r\npear\r\n")
                               << QByteArray("apple\r\nAPPLE APPLE\r\npear\r\n");
    QTest::newRow("key ignoring case")
        << "key-nocase" << QByteArray("apple\r\nApple aPPle\r\npear\r\n") << QByteArray("apple\r\npear\r\n");
    // The bytes are the full-width digits １２ in UTF-8. The line goes together with "2024", so \d
    // covers digits beyond ASCII. The empty line stays, because the pattern asks for one digit or
    // more.
    QTest::newRow("pattern") << "pattern" << QByteArray("2024\r\nid 7\r\n\xef\xbc\x91\xef\xbc\x92\r\n\r\n")
                             << QByteArray("id 7\r\n\r\n");
    // The pattern e.r finds "Err" and "err" in the first line, which makes two. The other two
    // lines hold one match each and stay.
    QTest::newRow("pattern twice ignoring case")
        << "pattern-nocase" << QByteArray("Error: error\r\nerror\r\nERROR ok\r\n")
        << QByteArray("error\r\nERROR ok\r\n");
    // 保留匹配行 turns the same choice round: the lines that would go stay, the others go.
    QTest::newRow("key twice, kept") << "key+keep"
                                     << QByteArray("apple\r\napple apple\r\nAPPLE APPLE\r\npear\r\n")
                                     << QByteArray("apple apple\r\n");
    QTest::newRow("key ignoring case, kept")
        << "key-nocase+keep" << QByteArray("apple\r\nApple aPPle\r\npear\r\n")
        << QByteArray("Apple aPPle\r\n");
    QTest::newRow("pattern twice ignoring case, kept")
        << "pattern-nocase+keep" << QByteArray("Error: error\r\nerror\r\nERROR ok\r\n")
        << QByteArray("Error: error\r\n");
    // Empty means no characters at all, so the line with a single space stays.
    QTest::newRow("empty lines") << "empty" << QByteArray("a\r\n\r\n \r\nb\r\n")
                                 << QByteArray("a\r\n \r\nb\r\n");
    // With both characters ticked, a line goes if it holds nothing but tabs and spaces. That takes
    // in the empty line, while "b " has another character and stays.
    QTest::newRow("tab and space lines")
        << "charset" << QByteArray("a\r\n\t \r\n\r\n \r\nb \r\n") << QByteArray("a\r\nb \r\n");
}

// Runs one deletion in place and compares the rewritten file byte by byte.
void JobTest::deleteRunsFromTheWindow()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // The suffix is noted and cut off first, so that the comparisons below see the plain mode
    // names.
    const bool keepMatching = mode.endsWith(QLatin1String("+keep"));
    mode.remove(QLatin1String("+keep"));
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("in.txt")), input);
    w.appendFiles({path(QStringLiteral("in.txt"))});
    control<QRadioButton>(w, "OptCommand", 2)->click();
    if (mode == QLatin1String("range")) {
        control<QRadioButton>(w, "OptDelLine")->click();
        control<QLineEdit>(w, "txtDelLinesStart")->setText(QStringLiteral("2"));
        control<QLineEdit>(w, "txtDelLinesEnd")->setText(QStringLiteral("3"));
    } else if (mode == QLatin1String("range-start")) {
        control<QRadioButton>(w, "OptDelLine")->click();
        control<QLineEdit>(w, "txtDelLinesStart")->setText(QStringLiteral("2"));
        // With the end left empty the range is the start line alone.
        control<QLineEdit>(w, "txtDelLinesEnd")->clear();
    } else if (mode.startsWith(QLatin1String("key"))) {
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("apple"));
        control<QLineEdit>(w, "TxtDelLineKeyCount")->setText(QStringLiteral("2"));
        // Both key modes share this branch and differ in this box only.
        control<QCheckBox>(w, "ChkDelTxtCompare")->setChecked(mode == QLatin1String("key-nocase"));
    } else if (mode == QLatin1String("pattern")) {
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        // The anchors make the match cover the whole line, so "id 7" is not taken for its digit.
        control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("^\\d+$"));
        control<QCheckBox>(w, "ChkDelRegex")->setChecked(true);
    } else if (mode == QLatin1String("pattern-nocase")) {
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("e.r"));
        control<QLineEdit>(w, "TxtDelLineKeyCount")->setText(QStringLiteral("2"));
        control<QCheckBox>(w, "ChkDelTxtCompare")->setChecked(true);
        control<QCheckBox>(w, "ChkDelRegex")->setChecked(true);
    } else if (mode == QLatin1String("empty")) {
        control<QRadioButton>(w, "OptDelEmptyLine")->click();
    } else {
        // What remains is the mode "charset": index 0 is the tab, index 1 the space.
        control<QRadioButton>(w, "OptDelNullLine")->click();
        control<QCheckBox>(w, "ChkSpecialChar", 0)->setChecked(true);
        control<QCheckBox>(w, "ChkSpecialChar", 1)->setChecked(true);
    }
    // Set in each row, on or off, so the result does not hang on the default of the box.
    control<QCheckBox>(w, "ChkDelKeepMatching")->setChecked(keepMatching);
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QCOMPARE(readFile(path(QStringLiteral("in.txt"))), output);
    // The number put into the empty end box stays visible to the user after the job.
    if (mode == QLatin1String("range-start"))
        QCOMPARE(control<QLineEdit>(w, "txtDelLinesEnd")->text(), QStringLiteral("2"));
}

// Searches two files, one without a match, and then searches again for a key found nowhere. Old
// text in the box must be gone in both cases, even if nothing takes its place.
void JobTest::findFillsTheResultBox()
{
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeFile(a, "red apple\r\ngreen pear\r\napple apple\r\n");
    writeFile(b, "no fruit here\r\n");
    w.appendFiles({a, b});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QPlainTextEdit>(w, "txtSearchResult")->setPlainText(QStringLiteral("left from before"));
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("apple"));
    control<QLineEdit>(w, "txtSearchCount")->setText(QStringLiteral("1"));
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    // Lines are counted from 1. A line with two matches gives one entry, and the file without a
    // match gives none.
    QCOMPARE(control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText(),
             QStringLiteral("文件：%1 第1行找到：red apple\n文件：%1 第3行找到：apple apple\n").arg(a));
    // Searching must leave its input untouched.
    QCOMPARE(readFile(a), QByteArray("red apple\r\ngreen pear\r\napple apple\r\n"));

    // No match: the box ends up empty and the job still completes.
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("plum"));
    QVERIFY(run(w));
    QCOMPARE(control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText(), QString());
    // The dialogs keep their record across jobs, so the second run adds to the list.
    QCOMPARE(dialogs_.messages(), QStringList({kDone, kDone}));
}

// Goes through the result forms in one window, one job after another, so each step also shows that
// options from the step before were really taken back. Some entries are parsed again with
// parseEntry(), since the window opens files from them.
void JobTest::findListsNamesCountsAndContextFromTheWindow()
{
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeFile(a, "red apple\r\ngreen pear\r\nplum\r\napple apple\r\n");
    writeFile(b, "no fruit here\r\n");
    // The file without a match is listed first, so that the order and the zero in the count
    // listing can be told apart from sorting or skipping.
    w.appendFiles({b, a});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("apple"));
    auto* box = control<QPlainTextEdit>(w, "txtSearchResult");
    control<QCheckBox>(w, "ChkSearchFilesOnly")->setChecked(true);
    QVERIFY(run(w));
    // This form lists matching files only, as bare paths.
    QCOMPARE(box->toPlainText(), a + QLatin1Char('\n'));
    QCOMPARE(FindPanelWidget::parseEntry(a)->path, a);

    control<QCheckBox>(w, "ChkSearchFilesOnly")->setChecked(false);
    control<QCheckBox>(w, "ChkSearchCountLines")->setChecked(true);
    QVERIFY(run(w));
    // The count form, in contrast, names files with 0 lines as well, in list order.
    QCOMPARE(box->toPlainText(), QStringLiteral("文件：%1 找到0行\n文件：%2 找到2行\n").arg(b, a));
    QCOMPARE(FindPanelWidget::parseEntry(QStringLiteral("文件：%1 找到2行").arg(a))->path, a);

    // Both ticked: the check says so, and the box keeps what the last job found.
    control<QCheckBox>(w, "ChkSearchFilesOnly")->setChecked(true);
    // The two forms exclude each other, so this run is refused before the box is cleared.
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages().last(), QStringLiteral("“只列出文件名”与“只统计行数”只能选一项！"));
    QCOMPARE(box->toPlainText(), QStringLiteral("文件：%1 找到0行\n文件：%2 找到2行\n").arg(b, a));

    control<QCheckBox>(w, "ChkSearchFilesOnly")->setChecked(false);
    control<QCheckBox>(w, "ChkSearchCountLines")->setChecked(false);
    control<QCheckBox>(w, "ChkSearchContext")->setChecked(true);
    control<QLineEdit>(w, "txtSearchContext")->setText(QStringLiteral("1"));
    QVERIFY(run(w));
    QCOMPARE(box->toPlainText(), QStringLiteral("文件：%1 第1行找到：red apple\n文件：%1 第2行：green pear\n"
                                                "文件：%1 第3行：plum\n文件：%1 第4行找到：apple apple\n")
                                     .arg(a));
    control<QLineEdit>(w, "txtSearchContext")->setText(QStringLiteral("0"));
    QVERIFY(run(w));
    QCOMPARE(box->toPlainText(),
             QStringLiteral("文件：%1 第1行找到：red apple\n--\n文件：%1 第4行找到：apple apple\n").arg(a));
    // A line around one found opens its file as a line found does.
    const auto around = FindPanelWidget::parseEntry(QStringLiteral("文件：%1 第2行：green pear").arg(a));
    QVERIFY(around.has_value());
    QCOMPARE(around->path, a);
    QCOMPARE(around->line, QStringLiteral("green pear"));
}

// Splits the same five lines in three further ways and then merges with file names. Each split
// writes into its own folder, so pieces named in-1.txt from one way cannot be mistaken for those
// of another.
void JobTest::splitWaysAndMergeNamesRunFromTheWindow()
{
    MainWindow w(dialogs_);
    const QString in = path(QStringLiteral("in.txt"));
    writeFile(in, "# a\r\n1\r\n# b\r\n2\r\n3\r\n");
    w.appendFiles({in});
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("key")));
    control<QRadioButton>(w, "OptNewName", 0)->click();
    // Splitting by key starts a new piece at each line with the key, and that line goes into the
    // piece it starts.
    control<QRadioButton>(w, "OptSplitBy", 3)->click();
    control<QLineEdit>(w, "txtSplitKey")->setText(QStringLiteral("#"));
    QVERIFY(run(w));
    QCOMPARE(readFile(path(QStringLiteral("key/in-1.txt"))), QByteArray("# a\r\n1\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("key/in-2.txt"))), QByteArray("# b\r\n2\r\n3\r\n"));

    control<QRadioButton>(w, "OptSplitBy", 2)->click();
    control<QLineEdit>(w, "txtSplitParts")->setText(QStringLiteral("2"));
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("parts")));
    QVERIFY(run(w));
    // Five lines in two parts do not divide evenly; the first part takes the extra line.
    QCOMPARE(readFile(path(QStringLiteral("parts/in-1.txt"))), QByteArray("# a\r\n1\r\n# b\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("parts/in-2.txt"))), QByteArray("2\r\n3\r\n"));

    // 10 bytes in 字节: "# a", "1" (8 bytes); "# b", "2" (8); "3".
    control<QRadioButton>(w, "OptSplitBy", 1)->click();
    control<QLineEdit>(w, "txtSplitSize")->setText(QStringLiteral("10"));
    // The unit list has the plain byte at index 2, which keeps the numbers small enough to follow
    // by hand.
    control<QComboBox>(w, "CmbSplitSizeUnit")->setCurrentIndex(2);
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("size")));
    QVERIFY(run(w));
    // Lines are not cut to fill a piece. After 8 bytes, "# b" with its line end would add 5 and
    // make 13, over the limit of 10, so it opens the second piece. There "3" would make 8 plus 3,
    // or 11, and opens the third.
    QCOMPARE(readFile(path(QStringLiteral("size/in-1.txt"))), QByteArray("# a\r\n1\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("size/in-2.txt"))), QByteArray("# b\r\n2\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("size/in-3.txt"))), QByteArray("3\r\n"));
    QCOMPARE(dialogs_.messages(), QStringList({kDone, kDone, kDone}));

    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    control<QCheckBox>(w, "ChkUniteFileName")->setChecked(true);
    QVERIFY(run(w));
    // The heading shows the full path as listed and takes the line end of the output.
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))),
             "==> " + in.toUtf8() + " <==\r\n# a\r\n1\r\n# b\r\n2\r\n3\r\n");
}

// Gives one pattern to the window and to the command line and requires equal results, for
// searching and for deleting. Two copies of the input are used because deleting rewrites the file.
void JobTest::patternGivesTheSameResultInTheWindowAndTheCli()
{
    const QByteArray content("2024-05-01 启动\r\nnote 7\r\n中文２０２４ ok\r\nERROR: Fehler error\r\n"
                             "\xff\xfe id=12\r\nΣΟΦΙΑ σοφια\r\nΣΟΦΙΑ\r\n\r\n");
    // The alternatives cover an anchor, a script class followed by full-width digits, plain text,
    // Greek text for case folding beyond ASCII, and a match behind bytes that are not valid UTF-8.
    const std::string pattern = "^\\d{4}-|\\p{Han}{2}\\d+|error|σοφια|id=\\d+";
    const QString viaWindow = path(QStringLiteral("window.txt"));
    const QString viaCli = path(QStringLiteral("cli.txt"));
    writeFile(viaWindow, content);
    writeFile(viaCli, content);
    // A UTF-8 file with two stray bytes, read as UTF-8 (detection would take it for GB18030) on both sides.
    const auto cli = [&](std::vector<std::string> args, const QString& file) {
        // Options common to all commands go in front of the command name. The data folder lies
        // inside the test folder, so the command line leaves nothing outside it.
        args.insert(args.begin(), {"-q", "--encoding", "utf-8", "--data-dir",
                                   QFile::encodeName(path(QStringLiteral("cli-data"))).toStdString()});
        args.push_back(QFile::encodeName(file).toStdString());
        // The command line runs in this process with string streams for its output. Error text is
        // collected apart, so it cannot get into the results that are compared.
        std::ostringstream out, err;
        const int status = cli::runCli(args, out, err);
        return std::make_pair(status, out.str());
    };

    // Find, counting two matches and ignoring case.
    MainWindow w(dialogs_);
    menuChoices(w, "mnuEncoding").at(2)->trigger();
    // Confirms that the menu entry at index 2 is UTF-8, which the later tests rely on when they
    // pick by index.
    QCOMPARE(w.encoding(), QStringLiteral("UTF-8"));
    w.appendFiles({viaWindow});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QString::fromStdString(pattern));
    control<QLineEdit>(w, "txtSearchCount")->setText(QStringLiteral("2"));
    control<QCheckBox>(w, "ChkTxtCompare")->setChecked(true);
    control<QCheckBox>(w, "ChkSearchRegex")->setChecked(true);
    QVERIFY(run(w));
    // The two stray bytes do not stop the search. The completion message names the file and the
    // encoding used, because lines with such bytes may be matched incompletely.
    QCOMPARE(
        dialogs_.messages(),
        QStringList{kDone +
                    QStringLiteral("\n注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：") +
                    viaWindow + QStringLiteral("（UTF-8）")});
    const auto [findStatus, entries] =
        cli({"find", "--key", pattern, "--count", "2", "--ignore-case", "--regex"}, viaWindow);
    QCOMPARE(findStatus, 0);
    const QString found = control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText();
    // The command line writes its results in the system's encoding (the ANSI code page on Windows).
    QCOMPARE(found, QString::fromLocal8Bit(entries.data(), qsizetype(entries.size()))
                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Entries end in a line feed, so counting those counts entries. Two matches are needed per
    // line: the dated line and the id line have one each and drop out, while the two lines noted
    // here have two once case is ignored.
    QCOMPARE(found.count(QLatin1Char('\n')), 2); // ERROR ... error, ΣΟΦΙΑ σοφια

    // Delete, one match enough, exact case: the two files end up the same.
    control<QRadioButton>(w, "OptCommand", 2)->click();
    control<QRadioButton>(w, "OptDelLineByStr")->click();
    control<QLineEdit>(w, "txtDelKey")->setText(QString::fromStdString(pattern));
    control<QCheckBox>(w, "ChkDelRegex")->setChecked(true);
    // The match count is left at its start value on both sides, so one match is enough to remove a
    // line.
    QVERIFY(run(w));
    QCOMPARE(cli({"delete", "--key", pattern, "--regex"}, viaCli).first, 0);
    QCOMPARE(readFile(viaWindow), readFile(viaCli));
    // The fixed expectation comes on top of the comparison, since two sides that were wrong in the
    // same way would still agree. With exact case the line ΣΟΦΙΑ does not match and stays.
    QCOMPARE(readFile(viaWindow), QByteArray("note 7\r\nΣΟΦΙΑ\r\n\r\n"));
}

// Twenty thousand results have to pass from the worker to the box without loss or reordering.
void JobTest::findSendsManyResultsInOrder()
{
    MainWindow w(dialogs_);
    QByteArray content;
    for (int i = 1; i <= 20000; ++i)
        content += "key " + QByteArray::number(i) + "\r\n";
    writeFile(path(QStringLiteral("many.txt")), content);
    w.appendFiles({path(QStringLiteral("many.txt"))});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("key"));
    QVERIFY(run(w));
    const QStringList lines = control<QPlainTextEdit>(w, "txtSearchResult")
                                  ->toPlainText()
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 20000);
    for (int i : {0, 1, 9999, 19999})
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("第%1行找到：key %1").arg(i + 1)),
                 qPrintable(lines.at(i)));
}

// Removes duplicates with default options. The order of the remaining lines is left open here; the
// tests with the keep order option settle it.
void JobTest::distinctRunsAndReportsItsStatus()
{
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, "b\r\na\r\nb\r\nc\r\na\r\n");
    w.appendFiles({a});
    control<QRadioButton>(w, "OptCommand", 4)->click();
    QStringList statusSeen;
    // Reads the status label at each report, while the worker waits.
    w.setProgressObserver([&](std::size_t, std::size_t) {
        QMetaObject::invokeMethod(
            &w, [&] { statusSeen << control<QLabel>(w, "lblDistinct")->text(); },
            Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QList<QByteArray> lines = readFile(a).split('\n');
    // Splitting at the line feed leaves an empty last part, which shows that the file still ends
    // with a line end. The parts keep their CR.
    QCOMPARE(lines.takeLast(), QByteArray());
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, QList<QByteArray>({"a\r", "b\r", "c\r"}));
    // After the job the label is back to its resting text.
    QCOMPARE(control<QLabel>(w, "lblDistinct")->text(), QStringLiteral("滤除同一文件中的重复行..."));
    QVERIFY(!statusSeen.isEmpty());
}

// The rows share the input b, A, a, b, B, A. Keeping order with exact case leaves b, A, a, B.
// Ignoring case leaves one line per letter in the spelling that came first, so A wins over a and b
// over B; without keeping order these come out sorted.
void JobTest::distinctOptionsKeepTheFirstCopies_data()
{
    QTest::addColumn<bool>("keepOrder");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("keep order") << true << false << QByteArray("b\r\nA\r\na\r\nB\r\n");
    QTest::newRow("ignore case") << false << true << QByteArray("A\r\nb\r\n");
    QTest::newRow("both") << true << true << QByteArray("b\r\nA\r\n");
}

void JobTest::distinctOptionsKeepTheFirstCopies()
{
    QFETCH(bool, keepOrder);
    QFETCH(bool, ignoreCase);
    QFETCH(QByteArray, output);
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, "b\r\nA\r\na\r\nb\r\nB\r\nA\r\n");
    w.appendFiles({a});
    control<QRadioButton>(w, "OptCommand", 4)->click();
    control<QCheckBox>(w, "ChkKeepOrder")->setChecked(keepOrder);
    control<QCheckBox>(w, "ChkDistinctCase")->setChecked(ignoreCase);
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QCOMPARE(readFile(a), output);
}

// sortBy is the index in the sort box: 0 plain, 1 ignoring case, 2 natural numbers, 3 pinyin, 4
// strokes.
void JobTest::sortRunsBothWays_data()
{
    QTest::addColumn<bool>("descending");
    QTest::addColumn<int>("sortBy");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    // Equal lines are both kept: sorting does not remove duplicates.
    QTest::newRow("ascending") << false << 0 << QByteArray("b\r\nc\r\na\r\nb\r\n")
                               << QByteArray("a\r\nb\r\nb\r\nc\r\n");
    QTest::newRow("descending") << true << 0 << QByteArray("b\r\nc\r\na\r\nb\r\n")
                                << QByteArray("c\r\nb\r\nb\r\na\r\n");
    // Lines that differ in case only are then ordered by their exact characters, not by their
    // place in the input: B comes before b although b was read first.
    QTest::newRow("ignoring case") << false << 1 << QByteArray("b\r\nA\r\nB\r\na\r\n")
                                   << QByteArray("A\r\na\r\nB\r\nb\r\n");
    // Digits compare as numbers, so f10 ranks above f2, which a comparison character by character
    // would reverse.
    QTest::newRow("natural descending")
        << true << 2 << QByteArray("f2\r\nf10\r\nf1\r\n") << QByteArray("f10\r\nf2\r\nf1\r\n");
    QTest::newRow("pinyin") << false << 3 << QByteArray("张三\r\n李四\r\n阿明\r\n")
                            << QByteArray("阿明\r\n李四\r\n张三\r\n");
    // The stroke counts are 1, 4 and 5.
    QTest::newRow("strokes") << false << 4 << QByteArray("田\r\n一\r\n王\r\n")
                             << QByteArray("一\r\n王\r\n田\r\n");
}

// The encoding is fixed by menu, because the few characters in these rows are a thin base for
// detection.
void JobTest::sortRunsBothWays()
{
    QFETCH(bool, descending);
    QFETCH(int, sortBy);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, input);
    w.appendFiles({a});
    menuChoices(w, "mnuEncoding").at(2)->trigger(); // UTF-8
    control<QRadioButton>(w, "OptCommand", 5)->click();
    control<QRadioButton>(w, "OptOrder", descending ? 1 : 0)->click();
    control<QComboBox>(w, "CmbSortBy")->setCurrentIndex(sortBy);
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QCOMPARE(readFile(a), output);
    // A completed sort leaves this label empty, unlike removing duplicates, which leaves its
    // resting text there.
    QCOMPARE(control<QLabel>(w, "lblDistinct")->text(), QString());
}

// Runs the commands for line heads and tails: first numbering with a heading, then a custom head,
// then trimming. This command does not set the wait pointer but locks the input like the others.
void JobTest::headTailRunsWithoutTheBusyPointer()
{
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeFile(a, "name\r\nx\r\ny\r\n");
    writeFile(b, "one\r\n");
    w.appendFiles({a, b});
    control<QRadioButton>(w, "OptCommand", 6)->click();
    control<QRadioButton>(w, "OptLineHeader", 1)->click();
    control<QComboBox>(w, "CmbLineHeader")->setCurrentIndex(1);
    control<QCheckBox>(w, "ChkHeaderName")->setChecked(true);
    control<QLineEdit>(w, "txtLineTail")->setText(QStringLiteral(";"));
    DuringJob during;
    watchJob(w, during);
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    // With the heading option the first line is labelled and not counted, so numbering starts with
    // 1 on the second line. The tail goes on the heading line as well.
    QCOMPARE(readFile(a), QByteArray("行号 name;\r\n1 x;\r\n2 y;\r\n"));
    // Numbering starts afresh in each file; a file of one line has a heading and no numbers.
    QCOMPARE(readFile(b), QByteArray("行号 one;\r\n"));
    QVERIFY(during.seen);
    // Means something only together with the check before it, since false is also the default of
    // this flag.
    QVERIFY(!during.busy);
    QVERIFY(!during.inputEnabled);

    control<QRadioButton>(w, "OptLineHeader", 0)->click();
    control<QLineEdit>(w, "txtLineHead")->setText(QStringLiteral("ab"));
    control<QLineEdit>(w, "txtLineTail")->clear();
    writeFile(b, "bc\r\nabc\r\nc\r\n");
    control<QPushButton>(w, "Command2")->click();
    w.appendFiles({b});
    QVERIFY(run(w));
    // The head is completed, not simply put in front. "bc" already begins with the b that ends
    // "ab" and needs an a only, "abc" has the whole head and is left alone, and "c" shares nothing
    // and gets both letters.
    QCOMPARE(readFile(b), QByteArray("abc\r\nabc\r\nabc\r\n"));

    // The blanks go first, full-width ones too, then the head is completed; with no text the blanks alone go.
    writeFile(b, "\xe3\x80\x80 bc\t\r\n  abc \r\n");
    // The three bytes at the start of the first line are a full-width space. Trimming leaves "bc"
    // and "abc", and completing the head then gives "abc" twice; in the other order the blanks
    // would hide the overlap.
    control<QCheckBox>(w, "ChkTrimStart")->setChecked(true);
    control<QCheckBox>(w, "ChkTrimEnd")->setChecked(true);
    QVERIFY(run(w));
    QCOMPARE(readFile(b), QByteArray("abc\r\nabc\r\n"));
    control<QLineEdit>(w, "txtLineHead")->clear();
    // Only the end is trimmed now, so the leading space of the next input has to survive.
    control<QCheckBox>(w, "ChkTrimStart")->setChecked(false);
    writeFile(b, " x \xe3\x80\x80\r\n");
    QVERIFY(run(w));
    QCOMPARE(readFile(b), QByteArray(" x\r\n"));
}

// Cancels a merge within its first file. The output that existed before must keep its old content,
// which means the new text is not written into it while the job runs.
void JobTest::cancelLeavesTheOutputWhole()
{
    MainWindow w(dialogs_);
    QByteArray big;
    // About 2.5 MB per entry, so the job has work left when the cancel arrives.
    for (int i = 0; i < 200000; ++i)
        big += "line " + QByteArray::number(i) + "\r\n";
    writeFile(path(QStringLiteral("big.txt")), big);
    writeFile(path(QStringLiteral("all.txt")), "old\r\n");
    w.appendFiles({path(QStringLiteral("big.txt")), path(QStringLiteral("big.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    DuringJob during;
    watchJob(w, during, true, 0);
    QVERIFY(run(w));
    QVERIFY(during.seen);
    QVERIFY(dialogs_.messages().isEmpty()); // no completion message
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("old\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("big.txt"))), big);
    // The two files are the input and the old output.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2); // no temporary file left behind
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(control<QWidget>(w, "FrameTop")->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // The next job runs normally.
    w.setProgressObserver({});
    // The observer has been taken off before this run, because it would press cancel again at the
    // first file. The same window must now complete the same merge.
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), big + big);
}

// Cancels a deletion when the second of three files is about to be worked on. Files finished
// before the cancel keep their new content, and the others stay as they were; none may be half
// rewritten.
void JobTest::cancelStopsAnInPlaceRewriteBetweenFiles()
{
    MainWindow w(dialogs_);
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "keep\r\n\r\n";
    QByteArray cleaned;
    for (int i = 0; i < 1000; ++i)
        cleaned += "keep\r\n";
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        writeFile(path(QString::fromLatin1(name)), content);
    w.appendFiles(
        {path(QStringLiteral("1.txt")), path(QStringLiteral("2.txt")), path(QStringLiteral("3.txt"))});
    control<QRadioButton>(w, "OptCommand", 2)->click();
    control<QRadioButton>(w, "OptDelEmptyLine")->click();
    // One file at a time: the list order decides which files are done.
    menuChoices(w, "mnuJobs").at(1)->trigger();
    DuringJob during;
    // Index 1 is the second file, and the button is pressed at the report that counts one file as
    // finished.
    watchJob(w, during, true, 1);
    QVERIFY(run(w));
    QVERIFY(dialogs_.messages().isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("1.txt"))), cleaned);
    QCOMPARE(readFile(path(QStringLiteral("2.txt"))), content);
    QCOMPARE(readFile(path(QStringLiteral("3.txt"))), content);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// A close request during a job has to cancel the job and close the window afterwards, because the
// worker still reports to the window.
void JobTest::closeRequestDuringAJobStopsItFirst()
{
    MainWindow w(dialogs_);
    w.show();
    writeFile(path(QStringLiteral("a.txt")), "a\r\n");
    writeFile(path(QStringLiteral("all.txt")), "old\r\n");
    w.appendFiles({path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    bool closedDuringJob = false;
    w.setProgressObserver([&](std::size_t, std::size_t) {
        QMetaObject::invokeMethod(
            &w,
            [&] {
                // Runs on the window's thread while the worker is held in its report. The job
                // therefore cannot have ended when visibility is read on the next step.
                w.requestClose();
                closedDuringJob = !w.isVisible();
            },
            Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    QVERIFY(!closedDuringJob); // the window stays until the job has stopped
    QVERIFY(!w.isVisible());
    QVERIFY(dialogs_.messages().isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("old\r\n"));
    // The chosen command, 1 for merging, is saved although the window closed by way of a cancelled
    // job.
    QCOMPARE(env_->settings()->value(QStringLiteral("Command/Command")).toString(), QStringLiteral("1"));
}

void JobTest::closingDuringAJobAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: cancel and close") << true;
    QTest::newRow("no: the job runs on") << false;
}

// Uses the close box, which asks, where the test before used a close request that goes ahead
// without a question being checked. Either answer leaves the window open for the moment; they
// differ in what happens to the job.
void JobTest::closingDuringAJobAsksFirst()
{
    QFETCH(bool, yes);
    MainWindow w(dialogs_);
    w.show();
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "line " + QByteArray::number(i) + "\r\n";
    writeFile(path(QStringLiteral("big.txt")), big);
    writeFile(path(QStringLiteral("all.txt")), "old\r\n");
    w.appendFiles({path(QStringLiteral("big.txt")), path(QStringLiteral("big.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    // The one queued answer is the row's value. A second question would show up in the recorded
    // list.
    dialogs_.questionAnswers = {yes};
    bool runningWhileAsked = false;
    dialogs_.onQuestion = [&](const QString&) { runningWhileAsked = w.jobRunning(); };
    bool openRightAfter = false;
    bool asked = false;
    w.setProgressObserver([&](std::size_t, std::size_t) {
        // Closes at the first report only. The flag is set before the hop to the other thread, so
        // further reports of the job pass by without asking again.
        if (asked)
            return;
        asked = true;
        QMetaObject::invokeMethod(
            &w,
            [&] {
                w.close(); // the close box
                openRightAfter = w.isVisible();
            },
            Qt::BlockingQueuedConnection);
    });
    // The same wait serves both answers: after yes the job ends early, after no it runs to its
    // end.
    QVERIFY(run(w));
    QCOMPARE(dialogs_.questions, QStringList{QStringLiteral("正在处理，是否取消并退出？")});
    QVERIFY(runningWhileAsked);
    QVERIFY(openRightAfter); // the window waits for the job either way
    if (yes) {
        QVERIFY(!w.isVisible());
        QVERIFY(dialogs_.messages().isEmpty());
        QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("old\r\n"));
        QCOMPARE(env_->settings()->value(QStringLiteral("Command/Command")).toString(), QStringLiteral("1"));
    } else {
        QVERIFY(w.isVisible());
        QCOMPARE(dialogs_.messages(), QStringList{kDone});
        QCOMPARE(readFile(path(QStringLiteral("all.txt"))), big + big);
        // Settings are written on closing, so nothing is stored while the window is still open.
        QVERIFY(!env_->settings()->contains(QStringLiteral("Command/Command")));
        // Once the job is over the window closes without a question.
        w.close();
        QVERIFY(!w.isVisible());
        // The count is still the one from the job, so closing an idle window asked nothing.
        QCOMPARE(dialogs_.questions.size(), 1);
    }
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// Presses Esc twice: once with no job, where the window must stay as it is, and once from within a
// job, where it acts as cancel.
void JobTest::escapeCancelsARunningJob()
{
    MainWindow w(dialogs_);
    w.show();
    // Keyboard shortcuts need an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "line " + QByteArray::number(i) + "\r\n";
    writeFile(path(QStringLiteral("big.txt")), big);
    w.appendFiles({path(QStringLiteral("big.txt")), path(QStringLiteral("big.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    // Esc does nothing while no job runs.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    bool pressed = false;
    w.setProgressObserver([&](std::size_t, std::size_t) {
        if (pressed)
            return;
        // Set before the key press so that the reports still to come do not press it again.
        pressed = true;
        QMetaObject::invokeMethod(
            &w, [&] { QTest::keyClick(&w, Qt::Key_Escape); }, Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    QVERIFY(pressed);
    QVERIFY(dialogs_.messages().isEmpty()); // cancelled: no completion message
    // The output did not exist before this job, so after a cancel it must not exist at all.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("all.txt"))));
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(w.isVisible());
}

// The first run ends in the checks and the second one walks the file. The bar and the cancel
// button belong to the walk, so they must stay away from a job that has only asked for a folder.
void JobTest::progressAndCancelShowOnlyOnceTheWalkHasBegun()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("in.txt")), "1\r\n2\r\n");
    w.appendFiles({path(QStringLiteral("in.txt"))});
    // A check asks for the output folder and opens the picker; the job then ends.
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("1"));
    control<QRadioButton>(w, "OptNewName", 0)->click();
    control<QLineEdit>(w, "txtSplitOutDir")->clear();
    dialogs_.folderAnswers = {path(QStringLiteral("out"))};
    QList<bool> shownAtMessages;
    // Notes at each message whether either of the two controls is out. The list then shows the
    // number of messages as well as their state.
    dialogs_.onMessage = [&](const QString&) {
        shownAtMessages << (!control<QProgressBar>(w, "jobProgress")->isHidden() ||
                            !control<QPushButton>(w, "CmdCancelJob")->isHidden());
    };
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("请选择分拆后新文件输出目录？")});
    QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Question);
    QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), path(QStringLiteral("out")));
    QCOMPARE(shownAtMessages, QList<bool>{false});
    QVERIFY(control<QProgressBar>(w, "jobProgress")->isHidden());
    QVERIFY(control<QPushButton>(w, "CmdCancelJob")->isHidden());

    // The next run walks the file: the bar and "取消" show during the walk, not at the completion message.
    DuringJob during;
    watchJob(w, during);
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages().last(), kDone);
    // The second entry belongs to the completion message: both controls are put away before it
    // comes up.
    QCOMPARE(shownAtMessages, QList<bool>({false, false}));
    QVERIFY(during.progressVisible);
    QVERIFY(during.cancelEnabled);
    // One line per piece and no head line, so the second piece holds the second line.
    QCOMPARE(readFile(path(QStringLiteral("out/in-2.txt"))), QByteArray("2\r\n"));
}

// The text of the bar names the files being worked on next to the count. Three jobs are allowed at
// once, so several files may be in work.
void JobTest::filesInWorkShowBesideTheProgress()
{
    MainWindow w(dialogs_);
    QStringList files;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        writeFile(path(QString::fromLatin1(name)), "keep\r\ndrop\r\n");
        files << path(QString::fromLatin1(name));
    }
    w.appendFiles(files);
    control<QRadioButton>(w, "OptCommand", 2)->click();
    control<QRadioButton>(w, "OptDelLineByStr")->click();
    control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("drop"));
    menuChoices(w, "mnuJobs").at(3)->trigger();
    // The first report holds its worker, so the job cannot end before the window has named the files in work.
    std::atomic<bool> first{true};
    QString shown;
    w.setProgressObserver([&](std::size_t, std::size_t) {
        // Workers report side by side. The atomic exchange lets exactly one of them in, even when
        // two arrive together.
        if (!first.exchange(false))
            return;
        QMetaObject::invokeMethod(
            &w,
            [&] {
                // Not shown in time: the format below tells.
                (void)QTest::qWaitFor(
                    [&] {
                        // qWaitFor() runs the event loop inside this call, so the window's own
                        // refresh can come through and put the names into the text. Nothing here
                        // refreshes the bar by hand.
                        return control<QProgressBar>(w, "jobProgress")
                            ->format()
                            .contains(QStringLiteral("正在处理："));
                    },
                    5000);
                shown = control<QProgressBar>(w, "jobProgress")->format();
            },
            Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    // The count is still 0 of 3 when the names appear.
    QVERIFY2(shown.startsWith(QStringLiteral("0/3  正在处理：")), qPrintable(shown));
    // Which of the files are in work first depends on the threads, so one name out of the three is
    // enough.
    QVERIFY2(shown.contains(QStringLiteral("1.txt")) || shown.contains(QStringLiteral("2.txt")) ||
                 shown.contains(QStringLiteral("3.txt")),
             qPrintable(shown));
    // Once the job is over, the bar no longer names files.
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->format(), QStringLiteral("3/3"));
    for (const QString& file : files)
        QCOMPARE(readFile(file), QByteArray("keep\r\n"));
}

// Commands 4 and 5 are removing duplicates and sorting, each stopped once by the user and once by
// a file that is not there.
void JobTest::statusLineIsIdleAgainAfterACancelOrAFailure_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("remove duplicates cancelled") << 4 << true;
    QTest::newRow("sort cancelled") << 5 << true;
    QTest::newRow("remove duplicates failed") << 4 << false;
    QTest::newRow("sort failed") << 5 << false;
}

// A job that ends early must put the status label back as a completed one does, along with the run
// button and the bar.
void JobTest::statusLineIsIdleAgainAfterACancelOrAFailure()
{
    QFETCH(int, command);
    QFETCH(bool, cancel);
    MainWindow w(dialogs_);
    QByteArray content;
    // Gives 100000 lines with 977 different values, so there are plenty of duplicates to remove
    // and real work to interrupt.
    for (int i = 0; i < 100000; ++i)
        content += QByteArray::number(i % 977) + "\r\n";
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, content);
    const QString missing = path(QStringLiteral("missing.txt"));
    // For a cancel the same file is listed twice; for a failure the second entry is a file that
    // was not written.
    w.appendFiles({a, cancel ? a : missing});
    control<QRadioButton>(w, "OptCommand", command)->click();
    DuringJob during;
    watchJob(w, during, cancel, 0);
    QString statusDuring;
    dialogs_.onMessage = [&](const QString&) { statusDuring = control<QLabel>(w, "lblDistinct")->text(); };
    QVERIFY(run(w));
    if (cancel) {
        QVERIFY(dialogs_.messages().isEmpty());
        // Cancelled in its first file, the job leaves the content as it was.
        QCOMPARE(readFile(a), content);
    } else {
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Warning);
        QVERIFY2(dialogs_.shown.value(0).text.contains(missing), qPrintable(dialogs_.shown.value(0).text));
    }
    // This resting text is expected after a stopped sort as well, although a completed sort leaves
    // the label empty.
    QCOMPARE(control<QLabel>(w, "lblDistinct")->text(), QStringLiteral("滤除同一文件中的重复行..."));
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(control<QProgressBar>(w, "jobProgress")->isHidden());
}

namespace {

// Ends the test run with a message when a step that must return hangs instead (a deadlock would otherwise
// hold the test until ctest's timeout).
class Watchdog
{
public:
    // The new thread sleeps on the condition variable until the destructor reports in or the limit
    // runs out. The text is kept as a bare pointer, so pass a string literal or something that
    // outlives the object.
    Watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              // The form with a predicate returns its value at the end, so false means that the
              // time ran out unfinished. Early wake-ups without cause go back to sleep.
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "FAIL: %s did not return within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  // Ends the process without running destructors or exit handlers, which could
                  // themselves wait for the thread that hangs.
                  std::_Exit(1);
              }
          })
    {
    }
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's test
    // and its sleep. The join is needed because destroying a joinable thread ends the program.
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    // Guarded by mutex_.
    bool finished_ = false;
    // Declared last because members are built in order: the thread starts at once and uses the
    // mutex, the condition variable and the flag above.
    std::thread thread_;
};

} // namespace

// The commands differ in how results leave the worker: a rewritten file, entries sent to the
// window, a table of lines, or a new output.
void JobTest::deletingTheWindowDuringAJobStopsItAndReturns_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("delete lines, rewritten in place") << 2;
    QTest::newRow("find lines, results queued") << 3;
    QTest::newRow("sort lines, through the line table") << 5;
    QTest::newRow("merge, a new output file") << 1;
}

// Deletes the window in the middle of a job. The destructor has to stop the job and return, and
// the files must be whole afterwards. A command may still finish its file before it notices the
// stop, so some checks accept both outcomes.
void JobTest::deletingTheWindowDuringAJobStopsItAndReturns()
{
    QFETCH(int, command);
    QByteArray content;
    QByteArray cleaned;
    for (int i = 0; i < 200000; ++i) {
        content += "line " + QByteArray::number(i) + "\r\n\r\n";
        cleaned += "line " + QByteArray::number(i) + "\r\n";
    }
    const QString big = path(QStringLiteral("big.txt"));
    const QString merged = path(QStringLiteral("all.txt"));
    writeFile(big, content);
    writeFile(merged, "old\r\n");

    // On the heap, because the test ends its life from within the event loop.
    auto* w = new MainWindow(dialogs_);
    w->show();
    w->appendFiles({big});
    // The options of all four commands are set for each row; the chosen command uses those that
    // concern it.
    control<QRadioButton>(*w, "OptCommand", command)->click();
    control<QRadioButton>(*w, "OptDelEmptyLine")->click();
    control<QLineEdit>(*w, "txtSearchKey")->setText(QStringLiteral("line"));
    control<QLineEdit>(*w, "txtUniteFile")->setText(merged);

    // At the first report the window is deleted on its own thread; the job goes on only once that delete
    // has begun, so the job's last calls to the window meet a window that is going away.
    std::mutex mutex;
    std::condition_variable changed;
    bool deleting = false;
    std::atomic<bool> deleted{false};
    bool asked = false;
    w->setProgressObserver([&](std::size_t, std::size_t) {
        std::unique_lock lock(mutex);
        if (asked)
            return;
        asked = true;
        // Sent to the test object and not to the window, as a receiver must outlive the call made
        // on it. It is queued and not blocking: if the worker waited for the delete to finish
        // while the delete waits for the worker, neither would go on.
        QMetaObject::invokeMethod(
            this,
            [&] {
                {
                    // The flag changes under the same mutex the worker waits with, so the worker
                    // cannot miss the change.
                    std::lock_guard held(mutex);
                    deleting = true;
                }
                changed.notify_all();
                delete w;
                deleted = true;
            },
            Qt::QueuedConnection);
        // Waiting releases the mutex, which lets the lambda above take it. The worker goes on when
        // the delete is about to start, not when it is over.
        changed.wait(lock, [&] { return deleting; });
    });
    // Clicked directly, since run() would go on asking the window about its job after the window
    // is gone.
    control<QPushButton>(*w, "CmdDo")->click();
    {
        // The timeout of the next check works only while the event loop turns. A delete that hangs
        // blocks that loop, so the limit has to be watched from another thread.
        const Watchdog watchdog("deleting the window during a job", std::chrono::seconds(60));
        QTRY_VERIFY_WITH_TIMEOUT(deleted.load(), 60000);
    }

    QVERIFY(dialogs_.messages().isEmpty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    const QByteArray now = readFile(big);
    // Removing empty lines may have been completed before the stop, so old and new content are
    // both right, but no mixture. The other commands must leave the input alone or, for the sort,
    // must have been stopped before writing.
    if (command == 2)
        QVERIFY2(now == content || now == cleaned, "the file holds neither its old nor its new content");
    else
        QCOMPARE(now, content);
    const QByteArray output = readFile(merged);
    // For the merge of one file the finished output equals its input. For the other commands the
    // file keeps its old text.
    QVERIFY2(output == "old\r\n" || output == content,
             "the output holds neither its old nor its new content");
    // No temporary file is left beside them.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Nothing the job queued for the window arrives after it has gone.
    QTest::qWait(50);
}

// The second of two files is missing. The message must name the file and the reason, no output may
// be left from the first file, and the window must be usable again.
void JobTest::failingFileShowsItsReasonAndTheWindowRecovers()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("a.txt")), "a\r\n");
    const QString missing = path(QStringLiteral("missing.txt"));
    w.appendFiles({path(QStringLiteral("a.txt")), missing});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    QVERIFY(run(w));
    QCOMPARE(dialogs_.shown.size(), 1);
    const QString text = dialogs_.shown.value(0).text;
    QVERIFY2(text.contains(missing), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("文件或文件夹不存在")), qPrintable(text));
    QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Warning);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("all.txt"))));
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(control<QWidget>(w, "FrameTop")->isEnabled());
    QVERIFY(w.menuBar()->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // Supplies the missing file and repeats the job in the same window with the same list.
    writeFile(missing, "m\r\n");
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages().last(), kDone);
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("a\r\nm\r\n"));
}

// Makes starting a thread fail, as it would on an exhausted system, and expects a plain message in
// place of a window that waits for a job that never began.
void JobTest::aJobWithoutAThreadSaysWhyAndTheWindowRecovers()
{
    MainWindow w(dialogs_);
    const QString file = path(QStringLiteral("a.txt"));
    writeFile(file, "b\r\na\r\n");
    w.appendFiles({file});
    control<QRadioButton>(w, "OptCommand", 5)->click();
    {
        // The refusal is in force for the life of this object. The braces end it before the second
        // run, which must succeed.
        const platform::ThreadGroup::StartHook refuse([] { return false; });
        QVERIFY(run(w));
    }
    QCOMPARE(dialogs_.messages(), QStringList{QString::fromUtf8(kNoJobThreadMessage)});
    QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Warning);
    QCOMPARE(readFile(file), QByteArray("b\r\na\r\n"));
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages().last(), kDone);
    QCOMPARE(readFile(file), QByteArray("a\r\nb\r\n"));
}

// Merges the same file twice with different line end choices. The second run writes over the first
// output, so the option is read anew for each job.
void JobTest::lineEndOptionAppliesToTheCommands()
{
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("a.txt")), "a\r\nb\r\n");
    w.appendFiles({path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 1)->click();
    control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("all.txt")));
    menuChoices(w, "mnuLineEnding").at(2)->trigger();
    QVERIFY(run(w));
    // Index 2 of the menu is LF, and it replaces the CR LF of the input.
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("a\nb\n"));
    // 与原文件一致: the first listed file's.
    menuChoices(w, "mnuLineEnding").at(0)->trigger();
    QVERIFY(run(w));
    QCOMPARE(readFile(path(QStringLiteral("all.txt"))), QByteArray("a\r\nb\r\n"));
}

// 保持硬链接 off: the file's other name keeps the old content; on: every name sees the new content.
void JobTest::keepLinksOptionWritesAFileWithOtherNamesInPlace()
{
    MainWindow w(dialogs_);
    const QString a = path(QStringLiteral("a.txt"));
    const QString other = path(QStringLiteral("other.txt"));
    writeFile(a, "b\na\n");
    // Without the second name the test would prove nothing, so a failure to link stops it here.
    QVERIFY(makeHardLink(a, other));
    w.appendFiles({a});
    control<QRadioButton>(w, "OptCommand", 5)->click();
    QVERIFY(!control<QAction>(w, "mnuKeepLinks")->isChecked());
    QVERIFY(run(w));
    QCOMPARE(readFile(a), QByteArray("a\nb\n"));
    // The rewritten file took the place of the name a.txt alone. The other name still leads to the
    // old file.
    QCOMPARE(readFile(other), QByteArray("b\na\n"));

    // The first run has separated the two names, so the link has to be made again before the
    // option is tried.
    QVERIFY(QFile::remove(other));
    QVERIFY(makeHardLink(a, other));
    writeFile(a, "d\nc\n");
    control<QAction>(w, "mnuKeepLinks")->trigger();
    QVERIFY(w.keepLinks());
    QVERIFY(run(w));
    QCOMPARE(readFile(a), QByteArray("c\nd\n"));
    QCOMPARE(readFile(other), QByteArray("c\nd\n"));
}

// Splits a GB18030 file into pieces of one line named after their text.
void JobTest::encodingOptionAppliesToTheCommands()
{
    MainWindow w(dialogs_);
    // "你好世界" and "line2" in GB18030; pieces are named after their first two characters.
    writeFile(path(QStringLiteral("gb.txt")), "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\r\nline2\r\n");
    w.appendFiles({path(QStringLiteral("gb.txt"))});
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("1"));
    control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("out")));
    control<QRadioButton>(w, "OptNewName", 1)->click();
    control<QLineEdit>(w, "txtNewName")->setText(QStringLiteral("2"));
    menuChoices(w, "mnuEncoding").at(3)->trigger();
    QVERIFY(run(w));
    QCOMPARE(dialogs_.messages(), QStringList{kDone});
    // Two characters are four bytes in this encoding; counting bytes would have given a name of
    // one character. The name is proper Unicode, while the content keeps the bytes of the source.
    QCOMPARE(readFile(path(QStringLiteral("out/你好.txt"))),
             QByteArray("\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\r\n"));
    QCOMPARE(readFile(path(QStringLiteral("out/li.txt"))), QByteArray("line2\r\n"));
}

// Two files in different encodings go through one search. The status line must name the form of
// each, and the notice must name the one file with a stray byte.
void JobTest::eachFilesFormShowsInTheStatusLineAndForeignBytesAreNamed()
{
    MainWindow w(dialogs_);
    // 自动检测 (the default): GBK with a byte no character has, then UTF-16LE as Notepad saves it.
    writeFile(path(QStringLiteral("gbk.txt")), "\xd6\xd0\xff\r\n");
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. It is the mark FF FE, the character 中 and a line end, four units of two bytes.
    writeFile(path(QStringLiteral("notepad.txt")), QByteArray("\xff\xfe\x2d\x4e\r\0\n\0", 8));
    w.appendFiles({path(QStringLiteral("gbk.txt")), path(QStringLiteral("notepad.txt"))});
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("中"));
    QStringList forms;
    // The signal also comes with an empty text when a message is cleared; those are left out.
    connect(w.statusBar(), &QStatusBar::messageChanged, this, [&forms](const QString& text) {
        if (!text.isEmpty())
            forms << text;
    });
    QVERIFY(run(w));
    // Files run side by side, so their forms may show in either order.
    forms.sort();
    QCOMPARE(forms, QStringList({QStringLiteral("gbk.txt：GB18030, CR LF"),
                                 QStringLiteral("notepad.txt：UTF-16LE BOM, CR LF")}));
    QCOMPARE(
        dialogs_.messages(),
        QStringList{kDone +
                    QStringLiteral("\n注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：") +
                    path(QStringLiteral("gbk.txt")) + QStringLiteral("（GB18030）")});
    // The character before the stray byte is still found.
    QVERIFY(control<QPlainTextEdit>(w, "txtSearchResult")
                ->toPlainText()
                .contains(QStringLiteral("第1行找到：中")));
}

// With 换行符 LF a CR LF file is written with LF, and the status line says so; Find writes nothing and names
// the form found.
void JobTest::statusLineNamesTheFormARewriteWrites()
{
    // Searches first and sorts second, with the same file and the same line end option, so the
    // difference in the status line comes from writing alone.
    MainWindow w(dialogs_);
    writeFile(path(QStringLiteral("a.txt")), "x\r\ny\r\n");
    w.appendFiles({path(QStringLiteral("a.txt"))});
    menuChoices(w, "mnuLineEnding").at(2)->trigger(); // LF
    control<QRadioButton>(w, "OptCommand", 3)->click();
    control<QLineEdit>(w, "txtSearchKey")->setText(QStringLiteral("x"));
    QVERIFY(run(w));
    // Plain ASCII text is reported as UTF-8.
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("a.txt：UTF-8, CR LF"));
    control<QRadioButton>(w, "OptCommand", 5)->click(); // Sort lines
    QVERIFY(run(w));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("a.txt：UTF-8, LF"));
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("x\ny\n"));
}

// The rows feed progressView() with amounts and seconds directly, so no clock or window is
// involved.
void JobTest::progressViewSaysStepRateAndTimeLeft_data()
{
    // Qt Test wants a value of exactly the column's type for each column, hence the int casts, the
    // ull suffixes and the seconds written with a decimal point.
    QTest::addColumn<int>("phase");
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("permille"); // -1: no measure
    QTest::addColumn<QString>("text");
    const qulonglong mb = 1024 * 1024;
    QTest::newRow("streaming, at once") << int(JobPhase::Working) << 0ull << 100 * mb << 0.0 << 0 << "";
    // After one second there is a rate, 10 MB in 1 s, but not yet an estimate of the time left.
    QTest::newRow("streaming, rate after a second")
        << int(JobPhase::Working) << 10 * mb << 100 * mb << 1.0 << 100 << "10.0 MB/s";
    // From this row on the time left is shown: 80 MB remain at 10 MB/s, which makes 8 seconds.
    QTest::newRow("streaming, time left after two")
        << int(JobPhase::Working) << 20 * mb << 100 * mb << 2.0 << 200 << "10.0 MB/s  剩余 8 秒";
    // Here 45 MB in 3 s is 15 MB/s, and the remaining 55 MB take 3.67 s, shown as 4.
    QTest::newRow("reading a table's file")
        << int(JobPhase::Reading) << 45 * mb << 100 * mb << 3.0 << 450 << "读取 45%  15.0 MB/s  剩余 4 秒";
    // Without a total there is no share to show, so the text gives the time spent instead.
    QTest::newRow("sorting has no measure")
        << int(JobPhase::Sorting) << 0ull << 0ull << 45.0 << -1 << "排序  已用 45 秒";
    // Writing back is counted in lines: 1500000 in 3 s is 500,000 per second, and as many are
    // still to come.
    QTest::newRow("writing back by lines") << int(JobPhase::Writing) << 1500000ull << 3000000ull << 3.0 << 500
                                           << "写回 50%  500,000 行/秒  剩余 3 秒";
    // At 500 lines per second the other 7999000 take 15998 s, which is 4 hours, 26 minutes and
    // some seconds; the seconds are left out. The share of 0.125 per mille becomes 0.
    QTest::newRow("long time left") << int(JobPhase::Writing) << 1000ull << 8000000ull << 2.0 << 0
                                    << "写回 0%  500 行/秒  剩余 4 小时 26 分";
    // With nothing left to do, rate and time are dropped even though they could be worked out.
    QTest::newRow("done says no rate")
        << int(JobPhase::Writing) << 10ull << 10ull << 9.0 << 1000 << "写回 100%";
}

void JobTest::progressViewSaysStepRateAndTimeLeft()
{
    QFETCH(int, phase);
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(double, seconds);
    QFETCH(int, permille);
    QFETCH(QString, text);
    const ProgressView view = progressView(static_cast<JobPhase>(phase), done, total, seconds);
    // A share of 0 and no share at all are different results, so the missing one is mapped to -1,
    // which no real share can be.
    QCOMPARE(view.permille.value_or(-1), permille);
    QCOMPARE(view.text, text);
}

// A sort's file is read, sorted and written back, each step with its own bar, rate and time left (measured by
// a clock the test moves on a second and a half at every report).
void JobTest::sortShowsEachStepWithItsOwnBar()
{
    // Records the text and the range of the bar at each report and looks through them afterwards,
    // since the number of reports per step is not fixed.
    MainWindow w(dialogs_);
    QByteArray big;
    // 7919 has no factor in common with 200000, so each number from 0 to 199999 comes up exactly
    // once in scattered order. The largest product, 199999 times 7919, is 1583792081 and fits into
    // an int.
    for (int i = 0; i < 200000; ++i)
        big += "line " + QByteArray::number((i * 7919) % 200000) + "\r\n";
    writeFile(path(QStringLiteral("a.txt")), big);
    w.appendFiles({path(QStringLiteral("a.txt"))});
    control<QRadioButton>(w, "OptCommand", 5)->click();
    double now = 0;
    // Replaces the window's clock with the local variable, so rates and times do not depend on the
    // speed of the machine.
    w.setClock([&now] { return now; });
    QStringList seen;
    QList<int> maxima;
    w.setProgressObserver([&](std::size_t, std::size_t) {
        QMetaObject::invokeMethod(
            &w,
            [&] {
                // A step of 1.5 s means that two reports within one step pass the two seconds
                // after which the time left is shown. It is changed on the window's thread, where
                // the refresh on the next step reads it.
                now += 1.5;
                w.updateProgress();
                seen << control<QProgressBar>(w, "jobProgress")->format();
                maxima << control<QProgressBar>(w, "jobProgress")->maximum();
            },
            Qt::BlockingQueuedConnection);
    });
    QVERIFY(run(w));
    // Looks for a part of the text in any of the recorded samples; on failure the checks print
    // them all.
    const auto any = [&](const QString& part) {
        return std::any_of(seen.begin(), seen.end(), [&](const QString& s) { return s.contains(part); });
    };
    QVERIFY2(any(QStringLiteral("0/1  读取 ")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY2(any(QStringLiteral("0/1  排序")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY2(any(QStringLiteral("0/1  写回 ")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY2(any(QStringLiteral("剩余 ")), qPrintable(seen.join(QLatin1Char('|'))));
    // A range from 0 to 0 makes QProgressBar show its moving busy form, as the sorting step has no
    // measure.
    QVERIFY(maxima.contains(0)); // the bar is busy while the engine sorts
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->format(), QStringLiteral("1/1"));
    // The busy form must not stay behind: the range is back at 1000 after the job.
    QCOMPARE(control<QProgressBar>(w, "jobProgress")->maximum(), 1000);
}

// Provides main() with an application object and runs the slots. The include after it is needed
// because a class with Q_OBJECT defined in a source file has its generated code compiled in that
// same file.
QTEST_MAIN(JobTest)
#include "JobTest.moc"
