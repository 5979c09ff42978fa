#include "gui/StoredValue.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

namespace lindquay {

StoredValue storedText(const QString& key, QLineEdit* box, const QString& fallback)
{
    return {key, fallback, [box](const QString& text) { box->setText(text); }, [box] { return box->text(); }};
}

StoredValue storedCheck(const QString& key, QCheckBox* box)
{
    return {key, QStringLiteral("0"),
            [box](const QString& text) { box->setChecked(wholeNumber(text, 0) == 1); },
            [box] { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }};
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
