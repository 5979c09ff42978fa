#pragma once

#include "gui/panels/CommandPanel.h"
#include "gui/panels/FieldRow.h"

#include <memory>

class QCheckBox;
class QLineEdit;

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
    std::unique_ptr<FieldRow> field_;
    QCheckBox* reverseFileBox_ = nullptr; // 倒序排列
    QCheckBox* shuffleBox_ = nullptr;     // 随机打乱
    QLineEdit* seedEdit_ = nullptr;       // 随机种子, read only with 随机打乱
};

} // namespace lindquay
