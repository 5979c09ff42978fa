#include "gui/Dialogs.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QSpacerItem>
#include <QUrl>

namespace lindquay {

namespace {

// Room the window manager takes beside the title: the window's icon and its buttons.
constexpr int kTitleBarExtra = 160;

// A message of more lines than this (undo's list of thousands of files, say) shows its first lines and keeps
// the whole text in the box's scrollable details, so the box and its button stay on the screen.
constexpr qsizetype kMaxShownLines = 20;
constexpr qsizetype kLinesShownOfLong = 12;

} // namespace

std::unique_ptr<QMessageBox> Dialogs::messageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString shown = text;
    if (lines.size() > kMaxShownLines) {
        shown = lines.mid(0, kLinesShownOfLong).join(QLatin1Char('\n')) +
                QStringLiteral("\n……还有 %1 行，见“显示详情”").arg(lines.size() - kLinesShownOfLong);
    }
    auto box = std::make_unique<QMessageBox>(icon, kAppTitle, shown, buttons, parent);
    // Paths and file contents end up in messages: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    if (shown.size() != text.size())
        box->setDetailedText(text);
    // A message box sizes itself to its text; a short text ("处理完成！") would leave the title cut. A spacer
    // across the bottom row holds the width.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const int width = box->fontMetrics().horizontalAdvance(kAppTitle) + kTitleBarExtra;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    return box;
}

void Dialogs::message(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    messageBox(parent, text, icon)->exec();
}

bool Dialogs::question(QWidget* parent, const QString& text)
{
    const auto box = messageBox(parent, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

QString Dialogs::existingDirectory(QWidget* parent, const QString& caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

QStringList Dialogs::openFileNames(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString Dialogs::saveFileName(QWidget* parent, const QString& title, const QString& filter)
{
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString Dialogs::getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                         bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

int Dialogs::exec(QDialog& dialog)
{
    return dialog.exec();
}

bool Dialogs::openInDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace lindquay
