#pragma once

#include "gui/panels/CommandPanel.h"

class QLineEdit;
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
    void windowLoaded() override { windowLoaded_ = true; }

    // The output-folder picker ("..."); its choice, or "" when cancelled, goes into the output folder box.
    void pickOutputDir();

private:
    // Naming by the first line enables its length box, and (once the window is up) puts the caret there.
    void applyNamingRule(bool byFirstLine);

    Dialogs& dialogs_;
    QLineEdit* linesPerPieceEdit_ = nullptr;
    QLineEdit* titleLinesEdit_ = nullptr;
    QLineEdit* outputDirEdit_ = nullptr;
    QRadioButton* numberedNamesButton_ = nullptr;
    QRadioButton* firstLineNamesButton_ = nullptr;
    QLineEdit* nameLengthEdit_ = nullptr;
    bool windowLoaded_ = false;
};

} // namespace lindquay
