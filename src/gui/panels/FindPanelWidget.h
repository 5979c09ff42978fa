#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace lindquay {

class Dialogs;

// Panel 3: the key, how often it must occur, and the result box the job fills.
class FindPanelWidget : public CommandPanel
{
public:
    explicit FindPanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    // "保存结果…": writes the results, one line each, to a file chosen in the save dialog.
    void saveResults();

private:
    void showResultMenu(const QPoint& pos);

    Dialogs& dialogs_;
    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* countEdit_ = nullptr;
    QCheckBox* ignoreCaseBox_ = nullptr;
    QCheckBox* regexBox_ = nullptr;
    QPlainTextEdit* resultBox_ = nullptr; // read-only; its context menu saves the results
};

} // namespace lindquay
