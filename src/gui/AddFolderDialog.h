#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace lindquay {

class Dialogs;

// The add-folder dialog "选择目录：": a folder, whether its subfolders count, and the file patterns. "确定"
// accepts it, "取消" and Esc reject it. Hidden, not destroyed, between uses; it stores its folder when
// destroyed.
class AddFolderDialog : public QDialog
{
    Q_OBJECT
public:
    AddFolderDialog(Dialogs& dialogs, QWidget* parent = nullptr);
    ~AddFolderDialog() override;

    // The patterns in list order.
    QStringList patterns() const;

    QLabel* Label1;
    QLineEdit* txtFolder;
    QToolButton* CmdFolder;
    QCheckBox* ChkSubdir;
    QLabel* Label2;
    QListWidget* LstExt;
    QPushButton* CmdAdd;
    QPushButton* CmdRemove;
    QPushButton* CmdCancel;
    QPushButton* CmdOK;

private:
    void CmdAdd_Click();
    void CmdRemove_Click();
    void CmdFolder_Click();

    Dialogs& dialogs_;
};

} // namespace lindquay
