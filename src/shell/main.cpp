/*
 * Sets the application's names and icon, then shows the main window and runs Qt's event loop.
 */
#include "AppIcon.h"
#include "Dialogs.h"
#include "Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setWindowIcon(lindquay::appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lindquay"));
    // Declared before window, so it is destroyed after it.
    lindquay::Dialogs dialogs;
    lindquay::Form1 window(dialogs);
    window.show();
    return app.exec();
}
