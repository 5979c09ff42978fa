#pragma once

#include "gui/panels/CommandPanel.h"

#include <array>

class QRadioButton;

namespace lindquay {

// Panel 5: ascending or descending.
class SortPanelWidget : public CommandPanel
{
public:
    explicit SortPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;

    std::array<QRadioButton*, 2> OptOrder{};
};

} // namespace lindquay
