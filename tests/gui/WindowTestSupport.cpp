#include "WindowTestSupport.h"

#include "gui/Settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>

#include <string>

namespace lindquay::test {

void FakeDialogs::message(QWidget*, const QString& text, QMessageBox::Icon icon)
{
    // Recorded before the callback runs, so onMessage already finds this message in shown. The
    // busy flag is sampled here because the pointer may change later.
    shown.append({text, icon, QGuiApplication::overrideCursor() != nullptr});
    if (onMessage)
        onMessage(text);
}

bool FakeDialogs::question(QWidget*, const QString& text)
{
    questions << text;
    if (onQuestion)
        onQuestion(text);
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

QString FakeDialogs::existingDirectory(QWidget* parent, const QString& caption)
{
    folderCaptions << caption;
    folderOwners << parent;
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

QStringList FakeDialogs::openFileNames(QWidget*, const QString& title, const QString& filter)
{
    openTitle = title;
    openFilter = filter;
    return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
}

QString FakeDialogs::saveFileName(QWidget*, const QString& title, const QString& filter)
{
    ++saveCalls;
    saveTitle = title;
    saveFilter = filter;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

QString FakeDialogs::getText(QWidget*, const QString& title, const QString& label, const QString& text,
                             bool* ok)
{
    textTitle = title;
    textLabel = label;
    textDefault = text;
    // An empty queue and a queued nullopt both end as a cancel, with ok false. A queued empty
    // string is different: ok is true and the text is empty.
    const std::optional<QString> answer = textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
    *ok = answer.has_value();
    return answer.value_or(QString());
}

int FakeDialogs::exec(QDialog& dialog)
{
    if (execHandlers.isEmpty()) {
        dialog.reject();
        return QDialog::Rejected;
    }
    // The handler leaves the queue before it runs, so a dialog opened from inside it takes the
    // next handler.
    const int result = execHandlers.takeFirst()(dialog);
    return result;
}

QStringList FakeDialogs::messages() const
{
    QStringList texts;
    for (const Shown& s : shown)
        texts << s.text;
    return texts;
}

TestEnvironment::TestEnvironment()
{
    // setPath affects only QSettings objects created afterwards, so it must come before any
    // settings are opened.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    qputenv("LINDQUAY_DATA_DIR", data_.path().toLocal8Bit());
#ifdef Q_OS_WIN
    openSettings()->clear();
#endif
}

TestEnvironment::~TestEnvironment()
{
#ifdef Q_OS_WIN
    openSettings()->clear();
#endif
}

void TestEnvironment::storeSettingsFile(const QByteArray& ini) const
{
    const QString file = config_.path() + QStringLiteral("/Quorvane/Quorvane.ini");
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(ini) != ini.size())
        qFatal("cannot write %s", qPrintable(file));
    // Closing flushes the buffered bytes, so the QSettings reader below sees the whole file.
    out.close();
#ifdef Q_OS_WIN
    const QSettings from(file, QSettings::IniFormat);
    const std::unique_ptr<QSettings> to = openSettings();
    // Keys are merged in: one already stored but absent from the INI keeps its value.
    for (const QString& key : from.allKeys())
        to->setValue(key, from.value(key));
#endif
}

std::unique_ptr<QSettings> TestEnvironment::settings() const
{
    return openSettings();
}

QStackedWidget* panelStack(const QObject& window)
{
    auto* stack = control<QGroupBox>(window, QStringLiteral("fraCommand"))->findChild<QStackedWidget*>();
    if (!stack)
        qFatal("no panel stack");
    return stack;
}

QList<QAction*> menuChoices(const QObject& window, const QString& menuName)
{
    QList<QAction*> choices;
    for (QAction* a : control<QMenu>(window, menuName)->actions()) {
        if (!a->isSeparator())
            choices << a;
    }
    return choices;
}

bool waitForJob(MainWindow& window, int timeoutMs)
{
    // A job that has already ended will not signal again, so waiting for it would use up the whole
    // timeout.
    if (!window.jobRunning())
        return true;
    QSignalSpy spy(&window, &MainWindow::jobFinished);
    return spy.wait(timeoutMs) || !window.jobRunning();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker lets a test tell an unopenable file from an empty one, which yields no bytes.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace lindquay::test
