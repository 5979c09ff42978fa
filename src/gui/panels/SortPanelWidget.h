#pragma once

#include "gui/panels/CommandPanel.h"

class QComboBox;
class QRadioButton;

namespace lindquay {

// Panel 5: ascending or descending, and under them what the lines are sorted by.
class SortPanelWidget : public CommandPanel
{
public:
    explicit SortPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

private:
    QRadioButton* ascendingButton_ = nullptr;
    QRadioButton* descendingButton_ = nullptr;
    // 排序依据: its entries in the order of SortOrder.
    QComboBox* sortByBox_ = nullptr;
};

} // namespace lindquay
