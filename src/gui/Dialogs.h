#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class QDialog;
class QWidget;

namespace lindquay {

// Every modal dialog of the window goes through here, so tests can answer them without a user.
// The methods show the real Qt dialogs; a test derives and pre-answers.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A message box titled "Lindquay" with one OK button.
    virtual void message(QWidget* parent, const QString& text, QMessageBox::Icon icon);
    // A question titled "Lindquay" with the buttons Yes and No (the default); true for Yes.
    virtual bool question(QWidget* parent, const QString& text);
    // The chosen folder, or "" on cancel.
    virtual QString existingDirectory(QWidget* parent, const QString& caption);
    // The chosen files in the dialog's order, or none on cancel.
    virtual QStringList openFileNames(QWidget* parent, const QString& title, const QString& filter);
    // The chosen file, or "" on cancel; a name typed without an extension gets ".txt".
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter);
    // The typed text; *ok is false on cancel.
    virtual QString getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                            bool* ok);
    // Runs a dialog of our own modally and returns its result code.
    virtual int exec(QDialog& dialog);
    // Opens a file in the desktop's program for it (a text editor for a text file); false when none could.
    virtual bool openInDesktop(const QString& path);

    // The message box that message() and question() show: plain text, and wide enough that the window
    // manager does not cut its title.
    static std::unique_ptr<QMessageBox> messageBox(QWidget* parent, const QString& text,
                                                   QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);
};

inline const QString kAppTitle = QStringLiteral("Lindquay");

// The filter of "添加文件": the usual kinds of text file first; any file can still be chosen or typed.
inline constexpr const char* kTextFileFilter = "文本文件 (*.txt *.log *.csv *.tsv *.md *.ini *.cfg *.conf "
                                               "*.xml *.json *.yaml *.yml *.html *.htm *.srt *.sql);;"
                                               "所有文件 (*)";

} // namespace lindquay
