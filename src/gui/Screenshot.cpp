// Renders the main window with the given files listed into a PNG, and optionally the open-file dialog of
// "添加文件" over it into a second one, or the preview of the command over the files (which must exist then):
//   lindquay_screenshot [--size WIDTHxHEIGHT] [--dialog DIALOG.png] [--preview PREVIEW.png]
//                       [--set ENTRY=TEXT]... OUT.png COMMAND [FILE...]
// --set fills the panel's text box of that object name before the preview runs.
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/QtTranslations.h"

#include "lindquay_version.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Shows the preview window as the desktop would, takes its picture and closes it; messages go to stderr.
class PreviewShot : public lindquay::Dialogs
{
public:
    explicit PreviewShot(QString out) : out_(std::move(out)) {}

    int exec(QDialog& dialog) override
    {
        dialog.show();
        QEventLoop settle;
        QTimer::singleShot(800, &settle, &QEventLoop::quit);
        settle.exec();
        saved = dialog.grab().save(out_, "PNG");
        return QDialog::Rejected;
    }
    void message(QWidget*, const QString& text, QMessageBox::Icon) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }

    bool saved = false;

private:
    QString out_;
};

} // namespace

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
    QString previewShot;
    QList<QPair<QString, QString>> entries;
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--size")) {
            const QStringList parts = args[1].split(QLatin1Char('x'));
            if (parts.size() == 2)
                size = QSize(parts[0].toInt(), parts[1].toInt());
        } else if (args[0] == QLatin1String("--dialog")) {
            dialogShot = args[1];
        } else if (args[0] == QLatin1String("--preview")) {
            previewShot = args[1];
        } else if (args[0] == QLatin1String("--set")) {
            const qsizetype at = args[1].indexOf(QLatin1Char('='));
            entries.append({args[1].left(at), args[1].mid(at + 1)});
        }
        args = args.mid(2);
    }
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: lindquay_screenshot [--size WxH] [--dialog DIALOG.png] [--preview PREVIEW.png] "
                     "[--set ENTRY=TEXT]... OUT.png COMMAND [FILE...]\n");
        return 2;
    }
    lindquay::Dialogs plain;
    PreviewShot preview(previewShot);
    lindquay::MainWindow window(previewShot.isEmpty() ? plain : preview);
    window.selectCommand(args[1].toInt());
    window.appendFiles(args.mid(2));
    for (const auto& [name, text] : entries) {
        if (auto* box = window.findChild<QLineEdit*>(name))
            box->setText(text);
    }
    if (size.isValid())
        window.resize(size);
    window.show();
    if (!previewShot.isEmpty()) {
        QObject::connect(&window, &lindquay::MainWindow::jobFinished, &app,
                         [&] { app.exit(preview.saved && window.grab().save(args[0], "PNG") ? 0 : 1); });
        QTimer::singleShot(500, &window,
                           [&] { window.findChild<QPushButton*>(QStringLiteral("CmdPreview"))->click(); });
        return app.exec();
    }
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
