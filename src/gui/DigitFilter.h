#pragma once

#include <QObject>

class QLineEdit;

namespace lindquay {

// Lets only the digits 0-9 and Backspace be typed into a box. Keys that type nothing (arrows, Home, End,
// Delete, Tab) still work; every other typed character, control characters and shortcuts included, is
// dropped. Text that arrives otherwise (the context menu's paste, setText) is not filtered.
class DigitFilter : public QObject
{
    Q_OBJECT
public:
    explicit DigitFilter(QObject* parent = nullptr) : QObject(parent) {}
    void install(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lindquay
