#pragma once

#include "gui/panels/CommandPanel.h"

class QLineEdit;

namespace lindquay {

class Dialogs;

// Panel 1: the output file and the empty lines between files.
class MergePanelWidget : public CommandPanel
{
public:
    explicit MergePanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;

    // The save dialog ("..."); its choice, or "" when cancelled, goes into the output file box.
    void pickOutputFile();

private:
    Dialogs& dialogs_;
    QLineEdit* outputFileEdit_ = nullptr;
    QLineEdit* blankLinesEdit_ = nullptr;
};

} // namespace lindquay
