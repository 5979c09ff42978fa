#include "gui/AppIcon.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/QtTranslations.h"
#include "gui/SingleInstance.h"
#include "gui/WindowArgs.h"
#include "job/DataFolder.h"
#include "job/Recovery.h"
#include "platform/Signals.h"

#include "lindquay_version.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

int runWindow(int argc, char** argv)
{
    // Answered before the display is opened: these work without one.
    const lindquay::WindowArgs args =
        lindquay::parseWindowArgs(std::vector<std::string>(argv + 1, argv + argc));
    switch (args.action) {
    case lindquay::WindowArgs::Action::Help:
        std::cout << lindquay::windowHelpText();
        return 0;
    case lindquay::WindowArgs::Action::Version:
        std::cout << "lindquay " << lindquay::kVersion << '\n';
        return 0;
    case lindquay::WindowArgs::Action::UsageError:
        std::cerr << "lindquay: " << args.error << '\n';
        return 2;
    case lindquay::WindowArgs::Action::Run:
        break;
    }
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does, so the settings are kept at logout.
    const int stopRequests = lindquay::platform::stopRequestDescriptor();
    QApplication app(argc, argv);
    // Qt's own dialogs, buttons and context menus in the desktop's language.
    lindquay::installQtTranslations(app);
    QApplication::setOrganizationName(QString::fromUtf8(lindquay::kOrganisationName));
    QApplication::setApplicationName(QString::fromUtf8(lindquay::kOrganisationName));
    // The window's title is the whole title: nothing is appended to it.
    QApplication::setApplicationDisplayName(QStringLiteral("Lindquay"));
    QApplication::setWindowIcon(lindquay::appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lindquay"));
    // Files named on the command line are listed, as "打开方式" passes them (Qt's arguments: the wide ones on
    // Windows). Options have been answered above; "--" only ends them.
    QStringList named;
    bool optionsEnded = false;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!argument.isEmpty())
            named << QDir::toNativeSeparators(QFileInfo(argument).absoluteFilePath());
    }
    // A window already open takes the files; nothing more to do here.
    if (lindquay::SingleInstance::handOver(named))
        return 0;
    lindquay::Dialogs dialogs;
    lindquay::MainWindow window(dialogs);

    std::optional<QSocketNotifier> terminate;
    if (stopRequests >= 0) {
        terminate.emplace(stopRequests, QSocketNotifier::Read);
        QObject::connect(&*terminate, &QSocketNotifier::activated, &window, [&window] {
            lindquay::platform::takeStopRequests();
            window.requestClose();
        });
    }

    // What a job that died left in the data folder is cleaned up before anything else; the user hears about
    // the files it concerned once the window is up.
    const std::vector<std::string> recovered = lindquay::recoverAfterCrash(lindquay::defaultDataDir());
    if (!named.isEmpty())
        window.appendFiles(named);
    // A later start hands its files over: they join the list, and the window comes to the front.
    lindquay::SingleInstance instance;
    instance.listen([&window](const QStringList& more) {
        window.appendFiles(more);
        window.raise();
        window.activateWindow();
    });
    window.show();
    QTimer::singleShot(0, &window, [&window, &dialogs, recovered] {
        for (const auto& text : recovered)
            dialogs.message(&window, QString::fromStdString(text), QMessageBox::Information);
    });
    // A signal that arrived while starting up (or was held blocked by the parent) is delivered now.
    lindquay::platform::deliverHeldStopRequests();
    return app.exec();
}

int internalError(const char* what)
{
    std::cerr << "lindquay: 程序内部错误：" << what << std::endl;
    return 70;
}

} // namespace

// What escapes the start, the recovery or (where Qt lets it through) the event loop ends in one line and the
// status for an internal error, not in std::terminate.
int main(int argc, char** argv)
{
    try {
        return runWindow(argc, argv);
    } catch (const std::exception& e) {
        return internalError(e.what());
    } catch (...) {
        return internalError("未知的异常");
    }
}
