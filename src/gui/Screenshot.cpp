// Renders the main window with the given files listed into a PNG, and optionally the open-file dialog of
// "添加文件" over it into a second one:
//   lindquay_screenshot [--size WIDTHxHEIGHT] [--dialog DIALOG.png] OUT.png COMMAND(0-6) [FILE...]
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/QtTranslations.h"

#include "lindquay_version.h"

#include <QApplication>
#include <QFileDialog>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(lindquay::kOrganisationName));
    QApplication::setApplicationName(QString::fromUtf8(lindquay::kOrganisationName));
    QApplication::setApplicationDisplayName(QStringLiteral("Lindquay"));
    lindquay::installQtTranslations(app);
    QStringList args = QApplication::arguments().mid(1);
    QSize size;
    QString dialogShot;
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--size")) {
            const QStringList parts = args[1].split(QLatin1Char('x'));
            if (parts.size() == 2)
                size = QSize(parts[0].toInt(), parts[1].toInt());
        } else if (args[0] == QLatin1String("--dialog")) {
            dialogShot = args[1];
        }
        args = args.mid(2);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lindquay_screenshot [--size WxH] [--dialog DIALOG.png] OUT.png "
                             "COMMAND(0-6) [FILE...]\n");
        return 2;
    }
    lindquay::Dialogs dialogs;
    lindquay::MainWindow window(dialogs);
    window.selectCommand(args[1].toInt());
    window.appendFiles(args.mid(2));
    if (size.isValid())
        window.resize(size);
    window.show();
    QTimer::singleShot(500, &window, [&] {
        if (!window.grab().save(args[0], "PNG")) {
            app.exit(1);
            return;
        }
        if (dialogShot.isEmpty()) {
            app.exit(0);
            return;
        }
        // The dialog of "添加文件" as Qt draws it, in the desktop's language.
        auto* open =
            new QFileDialog(&window, QStringLiteral("新增"), QDir::homePath() + QStringLiteral("/文档"),
                            QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        open->setFileMode(QFileDialog::ExistingFiles);
        open->setOption(QFileDialog::DontUseNativeDialog);
        open->show();
        QTimer::singleShot(800, open, [&, open] { app.exit(open->grab().save(dialogShot, "PNG") ? 0 : 1); });
    });
    return app.exec();
}
