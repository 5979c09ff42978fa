#pragma once

#include "gui/Dialogs.h"
#include "gui/MainWindow.h"

#include <QDialog>
#include <QGuiApplication>
#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QStackedWidget;

namespace lindquay::test {

// Pre-answered dialogs: every question takes the next prepared answer, or a cancel when none is left.
class FakeDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString text;
        QMessageBox::Icon icon;
        bool busy; // the busy pointer was showing
    };

    void message(QWidget* parent, const QString& text, QMessageBox::Icon icon) override;
    bool question(QWidget* parent, const QString& text) override;
    QString existingDirectory(QWidget* parent, const QString& caption) override;
    QStringList openFileNames(QWidget* parent, const QString& title, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter) override;
    QString getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                    bool* ok) override;
    int exec(QDialog& dialog) override;
    bool openInDesktop(const QString& path) override
    {
        opened << path;
        return desktopOpens;
    }

    QStringList messages() const;

    QList<Shown> shown;
    std::function<void(const QString&)> onMessage; // runs while the message is "open"

    QStringList questions;
    QList<bool> questionAnswers;                    // none left: No
    std::function<void(const QString&)> onQuestion; // runs while the question is "open"

    QStringList folderAnswers;
    QStringList folderCaptions;
    QList<QWidget*> folderOwners;

    QList<QStringList> openAnswers;
    QString openTitle, openFilter;

    QStringList saveAnswers;
    QString saveTitle, saveFilter;
    int saveCalls = 0;

    QList<std::optional<QString>> textAnswers; // nullopt: the box is cancelled
    QString textTitle, textLabel, textDefault;

    // Each runs one modal dialog of ours in place of the user; none left: the dialog is rejected.
    QList<std::function<int(QDialog&)>> execHandlers;

    QStringList opened;       // files handed to the desktop's program for them
    bool desktopOpens = true; // false: the desktop has no program for them
};

// Settings and the data folder in a fresh temporary folder for each test. On Windows the settings live in the
// registry, which each test starts with empty and leaves so.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;
    QString configDir() const { return config_.path(); }
    // The settings as a stored INI file holds them: on Linux the file itself, on Windows its keys and values.
    void storeSettingsFile(const QByteArray& ini) const;
    std::unique_ptr<QSettings> settings() const;

private:
    QTemporaryDir config_;
    QTemporaryDir data_;
};

// The one control (or action) of type T named name under parent, a window or a dialog. The tests reach every
// control by its object name, which the stored settings rely on, never by a member of the class that built
// it. The test program stops when there is none or more than one.
template <class T> T* control(const QObject& parent, const QString& name)
{
    const QList<T*> found = parent.findChildren<T*>(name);
    if (found.size() != 1)
        qFatal("%d controls named %s", static_cast<int>(found.size()), qPrintable(name));
    return found.first();
}

// One of a row of controls named with their index: control<QRadioButton>(w, "OptCommand", 2) is
// "OptCommand2".
template <class T> T* control(const QObject& parent, const QString& name, int index)
{
    return control<T>(parent, name + QString::number(index));
}

// The stack of the window's command panels, which shows the selected command's panel.
QStackedWidget* panelStack(const QObject& window);

// The choices of one of the window's option menus ("mnuEncoding", ...), in menu order, without separators.
QList<QAction*> menuChoices(const QObject& window, const QString& menuName);

// Waits until the window's job has ended (its completion message, if any, has been closed by then).
bool waitForJob(MainWindow& window, int timeoutMs = 60000);

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace lindquay::test
