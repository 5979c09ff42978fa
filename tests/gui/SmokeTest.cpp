#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

class SmokeTest : public QObject
{
    Q_OBJECT

private slots:
    void realBinaryStartsOffscreenAndCloses();
    void startingCleansUpAfterAJobThatDied();

private:
    void startAndClose(const QTemporaryDir& config, const QTemporaryDir& data);
};

// Starts the real binary offscreen with its settings in config and its data folder in data, and has it
// closed as by the close box; checks that it ended normally.
void SmokeTest::startAndClose(const QTemporaryDir& config, const QTemporaryDir& data)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("LINDQUAY_DATA_DIR=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + config.path().toStdString());
    env.push_back("LINDQUAY_DATA_DIR=" + data.path().toStdString());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = LINDQUAY_BINARY;
    char* argv[] = {binary.data(), nullptr};

    // The child starts with SIGTERM held, so the request to close waits until its window is up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    QCOMPARE(spawned, 0);
    QCOMPARE(::kill(pid, SIGTERM), 0);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status), "the window was killed instead of closing");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void SmokeTest::realBinaryStartsOffscreenAndCloses()
{
    QTemporaryDir config;
    QTemporaryDir data;
    startAndClose(config, data);
    if (QTest::currentTestFailed())
        return;

    // It closed as the close box does: the settings were stored.
    QSettings stored(config.filePath(QStringLiteral("Quorvane/Quorvane.ini")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Command/Command")).toString(), QStringLiteral("0"));
    QCOMPARE(stored.value(QStringLiteral("Controls/txtDelLinesStart")).toString(), QStringLiteral("1"));
}

// A job that died left its journal and a temporary file beside the file it was writing: the window's start
// removes both.
void SmokeTest::startingCleansUpAfterAJobThatDied()
{
    QTemporaryDir config;
    QTemporaryDir data;
    QTemporaryDir files;
    const QString temp = files.filePath(QStringLiteral(".lindquay-00000000000000aa.tmp"));
    QFile(temp).open(QIODevice::WriteOnly);
    QDir(data.path()).mkpath(QStringLiteral("jobs"));
    QFile journal(data.filePath(QStringLiteral("jobs/1-dead.job")));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.write("T\t" + temp.toUtf8() + "\n");
    journal.close();
    QVERIFY(QFile::exists(temp));

    startAndClose(config, data);
    QVERIFY(!QFile::exists(temp));
    QVERIFY(!journal.exists());
}

QTEST_GUILESS_MAIN(SmokeTest)
#include "SmokeTest.moc"
