#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace lindquay {

// Panel 3: the key, how often it must occur, and the result box the job fills.
class FindPanelWidget : public CommandPanel
{
public:
    explicit FindPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    QLineEdit* txtSearchKey = nullptr;
    QLineEdit* txtSearchCount = nullptr;
    QCheckBox* ChkTxtCompare = nullptr;
    QCheckBox* ChkSearchRegex = nullptr;
    QPlainTextEdit* txtSearchResult = nullptr;
};

} // namespace lindquay
