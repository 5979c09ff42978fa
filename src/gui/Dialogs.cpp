#include "gui/Dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QSpacerItem>

namespace lindquay {

namespace {

// Room the window manager takes beside the title: the window's icon and its buttons.
constexpr int kTitleBarExtra = 160;

} // namespace

std::unique_ptr<QMessageBox> Dialogs::messageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, kAppTitle, text, buttons, parent);
    // Paths and file contents end up in messages: never read them as markup.
    box->setTextFormat(Qt::PlainText);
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
