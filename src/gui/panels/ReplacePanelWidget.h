#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QLineEdit;

namespace lindquay {

// Panel 7: what to find, what replaces it, and how it is matched.
class ReplacePanelWidget : public CommandPanel
{
public:
    explicit ReplacePanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

private:
    // The replacement's tooltip says what "$" and "\" mean in the mode ticked.
    void updateReplacementTip();

    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* withEdit_ = nullptr;
    QCheckBox* ignoreCaseBox_ = nullptr;
    QCheckBox* regexBox_ = nullptr;
    QCheckBox* wholeWordBox_ = nullptr;
    QLineEdit* maxEdit_ = nullptr;
};

} // namespace lindquay
