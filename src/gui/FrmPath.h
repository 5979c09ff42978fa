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

// The add-folder dialog: a folder, whether its subfolders count, and the file patterns. Hidden, not
// destroyed, between uses; it stores its folder when destroyed.
class FrmPath : public QDialog
{
    Q_OBJECT
public:
    FrmPath(Dialogs& dialogs, QWidget* parent = nullptr);
    ~FrmPath() override;

    // The patterns in list order.
    QStringList patterns() const;

    // True until "确定" closes the dialog; "取消" sets it again.
    bool PathCancel = true;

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

    void reject() override;

private:
    void CmdAdd_Click();
    void CmdRemove_Click();
    void CmdFolder_Click();

    Dialogs& dialogs_;
};

} // namespace lindquay
