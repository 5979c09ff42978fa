// Renders the main window with the given files listed into a PNG: lindquay_screenshot OUT.png [COMMAND]
// FILE...
#include "gui/Dialogs.h"
#include "gui/Form1.h"

#include "lindquay_version.h"

#include <QApplication>

#include <QPixmap>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(lindquay::kOrganisationName));
    QApplication::setApplicationName(QString::fromUtf8(lindquay::kOrganisationName));
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: lindquay_screenshot OUT.png COMMAND(0-6) [FILE...]\n");
        return 2;
    }
    lindquay::Dialogs dialogs;
    lindquay::Form1 window(dialogs);
    window.OptCommand[std::clamp(args[2].toInt(), 0, static_cast<int>(lindquay::kCommandCount) - 1)]
        ->setChecked(true);
    window.appendFiles(args.mid(3));
    window.show();
    QTimer::singleShot(500, &window, [&] {
        const bool saved = window.grab().save(args[1], "PNG");
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
