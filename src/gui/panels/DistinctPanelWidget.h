#pragma once

#include "gui/panels/CommandPanel.h"

class QLabel;

namespace lindquay {

// Panel 4: the status line of the job and a note that the lines come back in a new order.
class DistinctPanelWidget : public CommandPanel
{
public:
    explicit DistinctPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;

    // Shows a job's status text (Sort lines reports here too).
    void showStatus(const QString& text);

    QLabel* lblDistinct = nullptr;
    QLabel* Label16 = nullptr;
};

} // namespace lindquay
