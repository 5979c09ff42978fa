/*
 * Adds one row to a panel in which a column number and its separator are chosen, and converts the
 * row to FieldEntries. The widgets belong to the given parent and the row's layout to the given
 * box, so this object only points to them. It must stay at one address, as the signal handler
 * keeps this.
 */
#include "gui/panels/FieldRow.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <algorithm>

namespace lindquay {

FieldRow::FieldRow(QWidget* parent, QBoxLayout* into, Entry column, Entry separator,
                   const QString& separatorListName)
{
    auto* row = new QHBoxLayout;
    auto* before = new QLabel(QStringLiteral("按第"), parent);
    columnEdit_ = named(new QLineEdit(parent), objectNameOf(column));
    columnEdit_->setMaximumWidth(60);
    (new DigitFilter(parent))->install(columnEdit_);
    auto* after = new QLabel(QStringLiteral("列，分隔符"), parent);
    separatorBox_ = named(new QComboBox(parent), separatorListName);
    // The index is cast to FieldChoice::Separator, so the entries have to keep that enum's order.
    for (const char* entry : {"制表符", "逗号", "空格", "自定义"})
        separatorBox_->addItem(QString::fromUtf8(entry));
    separatorEdit_ = named(new QLineEdit(parent), objectNameOf(separator));
    separatorEdit_->setMaximumWidth(80);
    row->addWidget(before);
    row->addWidget(columnEdit_);
    row->addWidget(after);
    row->addWidget(separatorBox_);
    row->addWidget(separatorEdit_);
    row->addStretch(1);
    into->addLayout(row);

    columnEdit_->setToolTip(
        QStringLiteral("只比较每行的第几列（从 1 起）；没有这一列的行按空列比较；留空则比较整行"));
    separatorBox_->setToolTip(QStringLiteral(
        "列之间的分隔符：逗号按 CSV 处理（双引号里的逗号不分列），空格指连续的空格，自定义用右边的文字"));
    separatorEdit_->setToolTip(QStringLiteral("“自定义”时列之间的分隔文字"));
    const auto typed = [this] {
        separatorEdit_->setEnabled(separatorBox_->currentIndex() ==
                                   static_cast<int>(FieldChoice::Separator::Text));
    };
    QObject::connect(separatorBox_, &QComboBox::currentIndexChanged, separatorEdit_, typed);
    // The signal does not fire for the present selection, so the edit's state is set once by hand.
    typed();
}

FieldEntries FieldRow::read() const
{
    FieldEntries entries;
    entries.column = utf8(columnEdit_->text());
    // No selection (-1) becomes 0, the first entry.
    entries.separator = static_cast<FieldChoice::Separator>(
        std::clamp(separatorBox_->currentIndex(), 0, static_cast<int>(FieldChoice::Separator::Text)));
    // With another separator the typed text stays in the box and is still stored, but is not
    // handed over.
    if (entries.separator == FieldChoice::Separator::Text)
        entries.separatorText = utf8(separatorEdit_->text());
    return entries;
}

QList<StoredValue> FieldRow::storedValues() const
{
    return {storedText(columnEdit_), storedIndex(separatorBox_), storedText(separatorEdit_)};
}

} // namespace lindquay
