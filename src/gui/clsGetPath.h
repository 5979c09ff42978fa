#pragma once

#include <QString>

class QWidget;

namespace lindquay {

class Dialogs;

// Lets the user choose a folder and hands back its path; one object per use.
class clsGetPath
{
public:
    explicit clsGetPath(Dialogs& dialogs) : dialogs_(dialogs) {}

    const QString& Folder() const { return folder_; }
    void setFolder(const QString& vData) { folder_ = vData; }
    qint16 Flags() const { return flags_; }
    void setFlags(qint16 vData) { flags_ = vData; }
    QWidget* hwnd() const { return hwnd_; }
    void setHwnd(QWidget* vData) { hwnd_ = vData; }
    const QString& Caption() const { return caption_; }
    void setCaption(const QString& vData) { caption_ = vData; }

    // Shows the folder dialog over hwnd and sets Folder: the chosen path without a trailing separator, or "".
    void GetFolder();

private:
    Dialogs& dialogs_;
    QString folder_;
    qint16 flags_ = 0;
    QWidget* hwnd_ = nullptr;
    QString caption_;
};

} // namespace lindquay
