#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace lindquay {

class Dialogs;

// The add-folder dialog "选择目录：": a folder, whether its subfolders count, and the file patterns. "确定"
// accepts it, "取消" and Esc reject it. Hidden, not destroyed, between uses; it stores its folder when
// destroyed.
class AddFolderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddFolderDialog(Dialogs& dialogs, QWidget* parent = nullptr);
    ~AddFolderDialog() override;

    QString folder() const;
    bool includesSubfolders() const;
    // The patterns in list order.
    QStringList patterns() const;

private:
    // "添加": a pattern typed in an input box, when it is new and of the form "*.ext".
    void addPattern();
    // "移除": the selected pattern.
    void removePattern();
    // The folder button: the folder picker's choice, or "" when cancelled.
    void browseForFolder();

    Dialogs& dialogs_;
    QLineEdit* folderEdit_ = nullptr;
    QCheckBox* subfoldersBox_ = nullptr;
    QListWidget* patternList_ = nullptr;
};

} // namespace lindquay
