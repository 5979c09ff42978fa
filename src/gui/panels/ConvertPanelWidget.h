#pragma once

#include "gui/panels/CommandPanel.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace lindquay {

// Panel 8: the encoding and line end to write, and "检测", which lists the files' forms into the result box
// without changing anything.
class ConvertPanelWidget : public CommandPanel
{
public:
    explicit ConvertPanelWidget(QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

private:
    QComboBox* targetBox_ = nullptr;
    QComboBox* endingBox_ = nullptr;
    QCheckBox* replaceInvalidBox_ = nullptr;
    QPushButton* detectButton_ = nullptr;
    QPlainTextEdit* resultBox_ = nullptr;
    bool detecting_ = false; // read() while "检测" asks for the job
};

} // namespace lindquay
