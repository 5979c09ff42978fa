#include "gui/Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace lindquay {

void Dialogs::message(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, kAppTitle, text, QMessageBox::Ok, parent);
    // Paths and file contents end up in messages: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    return QFileDialog::getSaveFileName(parent, title, QString(), filter);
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

} // namespace lindquay
