/*
 * Ties window controls to settings entries held as text. Each factory returns a StoredValue whose
 * functions hold the bare control pointers, so the controls must outlive the list. The key is read
 * from the object name when the factory runs, so a control must be named first. restoreValues and
 * storeValues then walk the list without knowing the control types.
 */
#include "gui/StoredValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

namespace lindquay {

StoredValue storedText(QLineEdit* box, const QString& fallback)
{
    return {box->objectName(), fallback, [box](const QString& text) { box->setText(text); },
            [box] { return box->text(); }};
}

StoredValue storedCheck(QCheckBox* box)
{
    return {box->objectName(), QStringLiteral("0"),
            [box](const QString& text) { box->setChecked(wholeNumber(text, 0) == 1); },
            [box] { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }};
}

StoredValue storedIndex(QComboBox* box)
{
    return {box->objectName(), QStringLiteral("0"),
            [box](const QString& text) {
                // The list must be filled before this runs: with 3 entries a stored 7 selects
                // entry 0, as does -1.
                const int index = wholeNumber(text, 0);
                box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0);
            },
            [box] { return QString::number(box->currentIndex()); }};
}

StoredValue storedChoice(QRadioButton* first, QRadioButton* second)
{
    Q_ASSERT(rowName(first) == rowName(second));
    // Storing reads the second button alone, so a pair with neither ticked is stored as "0".
    return {rowName(first), QStringLiteral("1"),
            [first, second](const QString& text) {
                (wholeNumber(text, 1) != 0 ? second : first)->setChecked(true);
            },
            [second] { return second->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }};
}

QString rowName(const QObject* member)
{
    QString name = member->objectName();
    // All digits at the end go, not just one: "Row12" gives "Row".
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    return name;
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
