#pragma once

#include "gui/panels/CommandPanel.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace lindquay {

// Panel 6: a custom head or line numbers with their separator and title, and a custom tail.
class HeadTailPanelWidget : public CommandPanel
{
public:
    explicit HeadTailPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    std::array<QRadioButton*, 2> OptLineHeader{};
    QLineEdit* txtLineHead = nullptr;
    QComboBox* CmbLineHeader = nullptr;
    QCheckBox* ChkHeaderName = nullptr;
    QLineEdit* txtLineTail = nullptr;

private:
    void applyLineHeaderRule(int index);
};

} // namespace lindquay
