#pragma once

#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QObject;
class QRadioButton;
class QSettings;

namespace lindquay {

// One value the window keeps between runs: its key, the text used when the key is missing, and how the
// window shows and reads it. Each part of the window lists its values; restoring and storing both go through
// that list.
struct StoredValue
{
    QString key; // "Section/Key"; a panel's keys are given without their section
    QString fallback;
    std::function<void(const QString&)> restore;
    std::function<QString()> store;
};

// The values below are stored under the object name of the control that shows them, so that the name the
// stored settings know is written once, where the control is made.

// A text box stored as its text.
StoredValue storedText(QLineEdit* box, const QString& fallback = {});

// A check box stored as "1" (ticked) or "0"; anything else restores it not ticked.
StoredValue storedCheck(QCheckBox* box);

// A list stored as the index of its entry; an index the list does not have selects the first entry.
StoredValue storedIndex(QComboBox* box);

// A choice between two buttons named NAME0 and NAME1, stored under NAME as "0" (the first) or "1"; anything
// but a 0 restores the second.
StoredValue storedChoice(QRadioButton* first, QRadioButton* second);

// The name a row of controls shares: their object name without the index at its end ("ChkSpecialChar" for
// ChkSpecialChar0 and ChkSpecialChar1).
QString rowName(const QObject* member);

// A stored text read as a whole number (spaces around it allowed); fallback when it is none.
int wholeNumber(const QString& text, int fallback);

// Applies each value in list order; a missing key gives its fallback.
void restoreValues(const QList<StoredValue>& values, const QSettings& settings);
void storeValues(const QList<StoredValue>& values, QSettings& settings);

} // namespace lindquay
