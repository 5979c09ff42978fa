#pragma once

#include "gui/panels/CommandPanel.h"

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

private:
    // A custom head enables its box; line numbers enable their separator and title row.
    void applyHeadRule(bool lineNumbers);

    QRadioButton* customHeadButton_ = nullptr;
    QLineEdit* headEdit_ = nullptr;
    QRadioButton* lineNumbersButton_ = nullptr;
    QComboBox* separatorBox_ = nullptr;
    QCheckBox* titleRowBox_ = nullptr;
    QCheckBox* trimStartBox_ = nullptr;
    QCheckBox* trimEndBox_ = nullptr;
    QLineEdit* tailEdit_ = nullptr;
};

} // namespace lindquay
