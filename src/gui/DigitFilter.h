#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace lindquay {

// Keeps a number box to digits. Typing lets only the digits 0-9 (full-width ones become ASCII) and Backspace
// through; keys that type nothing (arrows, Home, End, Delete, Tab) and the editing shortcuts (select all,
// copy, cut, paste, undo, redo) work as in any box. Whatever is pasted (shortcut, context menu, middle
// button) or dropped keeps only its digits. Text that the program sets (a restored setting, a check's
// write-back) is taken as it is.
class DigitFilter : public QObject
{
    Q_OBJECT
public:
    explicit DigitFilter(QObject* parent = nullptr) : QObject(parent) {}
    void install(QLineEdit* box);

    // The ASCII digits of text, full-width digits turned into ASCII, everything else dropped.
    static QString digitsOf(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lindquay
