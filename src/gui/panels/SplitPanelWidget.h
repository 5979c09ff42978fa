#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace lindquay {

class Dialogs;

// Panel 0: how files are cut (every N lines, by size, into N parts or at a key), title lines, the output
// folder and how pieces are named.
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
    // Only the entries of the way chosen take input.
    void applySplitWay();

    Dialogs& dialogs_;
    QLineEdit* linesPerPieceEdit_ = nullptr;
    QList<QRadioButton*> wayButtons_; // in the order of SplitBy
    QLineEdit* sizeEdit_ = nullptr;
    QComboBox* sizeUnitBox_ = nullptr;
    QLineEdit* partsEdit_ = nullptr;
    QLineEdit* keyEdit_ = nullptr;
    QCheckBox* regexBox_ = nullptr;
    QLineEdit* titleLinesEdit_ = nullptr;
    QLineEdit* outputDirEdit_ = nullptr;
    QRadioButton* numberedNamesButton_ = nullptr;
    QRadioButton* firstLineNamesButton_ = nullptr;
    QLineEdit* nameLengthEdit_ = nullptr;
    bool windowLoaded_ = false;
};

} // namespace lindquay
