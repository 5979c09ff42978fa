#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QLineEdit;

namespace lindquay {

class Dialogs;

// Panel 1: the output file, the empty lines between files and the files' name lines.
class MergePanelWidget : public CommandPanel
{
public:
    explicit MergePanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    // The save dialog ("..."); its choice, or "" when cancelled, goes into the output file box.
    void pickOutputFile();

private:
    Dialogs& dialogs_;
    QLineEdit* outputFileEdit_ = nullptr;
    QLineEdit* blankLinesEdit_ = nullptr;
    QCheckBox* nameLinesBox_ = nullptr;
};

} // namespace lindquay
