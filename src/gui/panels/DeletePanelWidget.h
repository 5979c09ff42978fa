#pragma once

#include "gui/panels/CommandPanel.h"

#include <array>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lindquay {

// Panel 2: one of four modes (a range of lines, lines holding a key, empty lines, lines of TAB and/or
// space only) with its entries.
class DeletePanelWidget : public CommandPanel
{
public:
    explicit DeletePanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    QRadioButton* OptDelLine = nullptr;
    QLineEdit* txtDelLinesStart = nullptr;
    QLineEdit* txtDelLinesEnd = nullptr;
    QRadioButton* OptDelLineByStr = nullptr;
    QLineEdit* txtDelKey = nullptr;
    QLineEdit* TxtDelLineKeyCount = nullptr;
    QCheckBox* ChkDelTxtCompare = nullptr;
    QCheckBox* ChkDelRegex = nullptr;
    QRadioButton* OptDelEmptyLine = nullptr;
    QRadioButton* OptDelNullLine = nullptr;
    std::array<QCheckBox*, 2> ChkSpecialChar{};
};

} // namespace lindquay
