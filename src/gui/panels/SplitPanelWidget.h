#pragma once

#include "gui/panels/CommandPanel.h"

#include <array>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lindquay {

class Dialogs;

// Panel 0: lines per piece, title lines, the output folder and how pieces are named.
class SplitPanelWidget : public CommandPanel
{
public:
    explicit SplitPanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;
    void windowLoaded() override { formLoaded_ = true; }

    // The output-folder picker; its choice, or "" when cancelled, goes into txtSplitOutDir.
    void CmdSplitOutDir_Click();

    QLineEdit* txtLines = nullptr;
    QLineEdit* txtHeadLines = nullptr;
    QLineEdit* txtSplitOutDir = nullptr;
    QPushButton* CmdSplitOutDir = nullptr;
    std::array<QRadioButton*, 2> OptNewName{};
    QLineEdit* txtNewName = nullptr;

private:
    void applyNewNameRule(int index);

    Dialogs& dialogs_;
    bool formLoaded_ = false;
};

} // namespace lindquay
