#pragma once

#include "gui/panels/CommandPanel.h"
#include "gui/panels/FieldRow.h"

#include <memory>

class QCheckBox;
class QLabel;

namespace lindquay {

// Panel 4: the status line of the job, a note that the lines come back in a new order, and under them how
// the copies are found and kept.
class DistinctPanelWidget : public CommandPanel
{
public:
    explicit DistinctPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    // Shows a job's status text (Sort lines reports here too).
    void showStatus(const QString& text);
    // Back to the text it has when nothing runs (after a job that was cancelled or failed).
    void showIdleStatus();

private:
    QLabel* statusLabel_ = nullptr;
    QLabel* newOrderNote_ = nullptr;      // shown only without 保持原有顺序
    QCheckBox* keepOrderBox_ = nullptr;   // 保持原有顺序
    QCheckBox* ignoreCaseBox_ = nullptr;  // 忽略大小写
    QCheckBox* uniqueOnlyBox_ = nullptr;  // 只保留唯一行
    QCheckBox* countBox_ = nullptr;       // 统计出现次数
    QCheckBox* ignoreSpaceBox_ = nullptr; // 忽略行首行尾空白
    std::unique_ptr<FieldRow> field_;
};

} // namespace lindquay
