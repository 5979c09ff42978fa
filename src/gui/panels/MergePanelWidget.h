#pragma once

#include "gui/panels/CommandPanel.h"

class QLineEdit;
class QPushButton;

namespace lindquay {

class Dialogs;

// Panel 1: the output file and the empty lines between files.
class MergePanelWidget : public CommandPanel
{
public:
    explicit MergePanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;

    // The save dialog; its choice, or "" when cancelled, goes into txtUniteFile.
    void CmdUniteOutFile_Click();

    QLineEdit* txtUniteFile = nullptr;
    QPushButton* CmdUniteOutFile = nullptr;
    QLineEdit* TxtUniteBlankLines = nullptr;

private:
    Dialogs& dialogs_;
};

} // namespace lindquay
