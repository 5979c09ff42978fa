// The window's command line: files to list, and --help and --version answered without a display.
#include "gui/WindowArgs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using lindquay::parseWindowArgs;
using lindquay::WindowArgs;

// The first two tests call parseWindowArgs() in this process; the other two start the real program
// and judge it by its output, its exit code and how long it lives.
class WindowArgsTest : public QObject
{
    Q_OBJECT

private slots:
    void filesAreListedAbsoluteInTheOrderGiven();
    void optionsEndTheProgramOrAreRefused();
    void helpAndVersionNeedNoDisplay();
    void aSecondStartHandsItsFilesToTheOpenWindow();
};

void WindowArgsTest::filesAreListedAbsoluteInTheOrderGiven()
{
    // Relative names are expected under the folder the test was started in, whichever that is.
    const std::string here = std::filesystem::current_path().string();
    // "--" is not listed itself but ends the options, so "-dash.txt" after it is a file.
    // "/tmp/a.txt" stays as it is and "sub/../c.txt" is shortened to c.txt in the current folder.
    const WindowArgs args = parseWindowArgs({"b.txt", "/tmp/a.txt", "--", "-dash.txt", "sub/../c.txt"});
    QCOMPARE(int(args.action), int(WindowArgs::Action::Run));
    const std::vector<std::string> expected = {here + "/b.txt", "/tmp/a.txt", here + "/-dash.txt",
                                               here + "/c.txt"};
    QVERIFY(args.files == expected);
    QVERIFY(parseWindowArgs({}).files.empty());
}

void WindowArgsTest::optionsEndTheProgramOrAreRefused()
{
    // The option decides wherever it stands among the files, before or after them.
    QCOMPARE(int(parseWindowArgs({"a.txt", "--help"}).action), int(WindowArgs::Action::Help));
    QCOMPARE(int(parseWindowArgs({"-h"}).action), int(WindowArgs::Action::Help));
    QCOMPARE(int(parseWindowArgs({"--version", "a.txt"}).action), int(WindowArgs::Action::Version));
    // The refusal names the argument, so the user can see which one was meant.
    const WindowArgs wrong = parseWindowArgs({"--frobnicate"});
    QCOMPARE(int(wrong.action), int(WindowArgs::Action::UsageError));
    QVERIFY(wrong.error.find("--frobnicate") != std::string::npos);
    // After "--" even a known option is a file name, so the program runs.
    QCOMPARE(int(parseWindowArgs({"--", "--help"}).action), int(WindowArgs::Action::Run));
}

// The real binary with no display at all: it prints and ends instead of failing to open one.
void WindowArgsTest::helpAndVersionNeedNoDisplay()
{
    // A copy of this process's environment. QT_QPA_PLATFORM goes too, since an "offscreen"
    // inherited from the test run would hide an attempt to open a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    struct Case
    {
        const char* arg;
        const char* begins;
    };
    for (const Case c : {Case{"--version", "lindquay "}, Case{"--help", "usage: lindquay [FILE ...]"}}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LINDQUAY_BINARY), {QString::fromLatin1(c.arg)});
        QVERIFY(process.waitForFinished(30000));
        // A crash is told apart from an ordinary end here, before the exit code is looked at.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(process.readAllStandardOutput().startsWith(c.begins), c.arg);
    }
    // An unknown option ends with 2 and also without a display.
    QProcess wrong;
    wrong.setProcessEnvironment(env);
    wrong.start(QStringLiteral(LINDQUAY_BINARY), {QStringLiteral("--frobnicate")});
    QVERIFY(wrong.waitForFinished(30000));
    QCOMPARE(wrong.exitCode(), 2);
}

// The real binary twice with the same settings: the second hands its files over and ends; with settings of
// its own it opens a window of its own.
void WindowArgsTest::aSecondStartHandsItsFilesToTheOpenWindow()
{
    // Runtime and data folders are shared by the three processes; only the settings folder
    // differs, so it alone decides who joins whom.
    QTemporaryDir runtime, config, otherConfig, data;
    // The XDG rules want a runtime folder that nobody but its owner can use.
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto environment = [&](const QTemporaryDir& settings) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        env.insert(QStringLiteral("LINDQUAY_DATA_DIR"), data.path());
        return env;
    };
    QProcess first;
    first.setProcessEnvironment(environment(config));
    first.start(QStringLiteral(LINDQUAY_BINARY), {QStringLiteral("a.txt")});
    QVERIFY(first.waitForStarted());
    // The window listens once its socket is there.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDir(runtime.path()).entryList({QStringLiteral("lindquay-*")}, QDir::System).isEmpty(), 10000);

    QProcess second;
    second.setProcessEnvironment(environment(config));
    second.start(QStringLiteral(LINDQUAY_BINARY), {QStringLiteral("b.txt")});
    // A process with a window of its own would keep running, so ending within the time is the sign
    // that the files were handed over.
    QVERIFY2(second.waitForFinished(10000), "the second start opened a window of its own");
    QCOMPARE(second.exitCode(), 0);

    QProcess apart;
    apart.setProcessEnvironment(environment(otherConfig));
    apart.start(QStringLiteral(LINDQUAY_BINARY), {QStringLiteral("c.txt")});
    QVERIFY(apart.waitForStarted());
    // Here the wait is meant to time out: still running after 1.5 seconds counts as having its own
    // window.
    QVERIFY2(!apart.waitForFinished(1500), "a start with settings of its own handed its files over");
    apart.terminate();
    QVERIFY(apart.waitForFinished(10000));

    // The first window must have survived both later starts; terminate() then has to end it
    // normally with 0.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
}

// Only a QCoreApplication is made, so the test process itself needs no display.
QTEST_GUILESS_MAIN(WindowArgsTest)
#include "WindowArgsTest.moc"
