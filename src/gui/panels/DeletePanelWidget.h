#pragma once

#include "gui/panels/CommandPanel.h"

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

private:
    QRadioButton* rangeButton_ = nullptr;
    QLineEdit* firstLineEdit_ = nullptr;
    QLineEdit* lastLineEdit_ = nullptr;
    QRadioButton* keyButton_ = nullptr;
    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* keyCountEdit_ = nullptr;
    QCheckBox* ignoreCaseBox_ = nullptr;
    QCheckBox* regexBox_ = nullptr;
    QCheckBox* keepMatchingBox_ = nullptr;
    QRadioButton* emptyLinesButton_ = nullptr;
    QRadioButton* charSetButton_ = nullptr; // lines of nothing but the ticked characters
    QCheckBox* tabBox_ = nullptr;
    QCheckBox* spaceBox_ = nullptr;
};

} // namespace lindquay
