#include "gui/StoredValue.h"

#include <QLineEdit>
#include <QSettings>

namespace lindquay {

StoredValue storedText(const QString& key, QLineEdit* box, const QString& fallback)
{
    return {key, fallback, [box](const QString& text) { box->setText(text); }, [box] { return box->text(); }};
}

int wholeNumber(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void restoreValues(const QList<StoredValue>& values, const QSettings& settings)
{
    for (const StoredValue& v : values)
        v.restore(settings.value(v.key, v.fallback).toString());
}

void storeValues(const QList<StoredValue>& values, QSettings& settings)
{
    for (const StoredValue& v : values)
        settings.setValue(v.key, v.store());
}

} // namespace lindquay
