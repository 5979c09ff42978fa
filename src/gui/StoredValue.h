#pragma once

#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QSettings;

namespace lindquay {

// One value the window keeps between runs: its key, the text used when the key is missing, and how the
// window shows and reads it. Each key is written down once, in the list of the part of the window it
// belongs to; restoring and storing both go through that list.
struct StoredValue
{
    QString key; // "Section/Key"
    QString fallback;
    std::function<void(const QString&)> restore;
    std::function<QString()> store;
};

// A text box stored as its text.
StoredValue storedText(const QString& key, QLineEdit* box, const QString& fallback = {});

// A check box stored as "1" (ticked) or "0"; anything else restores it not ticked.
StoredValue storedCheck(const QString& key, QCheckBox* box);

// A stored text read as a whole number (spaces around it allowed); fallback when it is none.
int wholeNumber(const QString& text, int fallback);

// Applies each value in list order; a missing key gives its fallback.
void restoreValues(const QList<StoredValue>& values, const QSettings& settings);
void storeValues(const QList<StoredValue>& values, QSettings& settings);

} // namespace lindquay
