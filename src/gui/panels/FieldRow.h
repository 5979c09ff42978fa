#pragma once

#include "commands/FieldEntries.h"
#include "gui/StoredValue.h"

#include <QList>
#include <QString>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QWidget;

namespace lindquay {

// The row 按第 K 列 with its separator, which Sort lines and Remove duplicates share. The boxes are named
// after their entries; the separator's list is stored under separatorListName.
class FieldRow
{
public:
    FieldRow(QWidget* parent, QBoxLayout* into, Entry column, Entry separator,
             const QString& separatorListName);

    FieldEntries read() const;
    QList<StoredValue> storedValues() const;

private:
    QLineEdit* columnEdit_ = nullptr;
    QComboBox* separatorBox_ = nullptr; // 制表符, 逗号, 空格, 自定义: in the order of FieldChoice::Separator
    QLineEdit* separatorEdit_ = nullptr;
};

} // namespace lindquay
