/*
 * Builds the form for ordering the lines of a file and hands its entries on as a SortPanel.
 * Besides the direction and the sort key it offers reversing and shuffling, which are separate
 * flags that can be ticked along with the rest; no precedence among them is settled here. The
 * field entries live in a FieldRow, which adds its own part to both read() and storedValues().
 */
#include "gui/panels/SortPanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lindquay {

SortPanelWidget::SortPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* direction = new QHBoxLayout;
    direction->addWidget(label("文件中的文本行排序：", "Label19", this), 0, Qt::AlignTop);
    auto* group = new QButtonGroup(this);
    ascendingButton_ =
        named(new QRadioButton(QStringLiteral("按字母升序"), this), QStringLiteral("OptOrder0"));
    descendingButton_ =
        named(new QRadioButton(QStringLiteral("按字母降序"), this), QStringLiteral("OptOrder1"));
    group->addButton(ascendingButton_);
    group->addButton(descendingButton_);
    direction->addWidget(ascendingButton_, 0, Qt::AlignTop);
    direction->addWidget(descendingButton_, 0, Qt::AlignTop);
    direction->addStretch(1);
    layout->addLayout(direction);
    // The direction always has a choice from the start: the group keeps one button checked once
    // one has been.
    ascendingButton_->setChecked(true);

    auto* by = new QHBoxLayout;
    by->addWidget(label("排序依据：", "LabelSortBy", this));
    // read() casts the position in this list to SortOrder, and the position is also what is
    // stored. An entry put in the middle would change the meaning of both.
    sortByBox_ = named(new QComboBox(this), QStringLiteral("CmbSortBy"));
    for (const char* entry : {"按字节", "忽略大小写", "自然顺序", "汉语拼音", "笔画", "按长度"})
        sortByBox_->addItem(QString::fromUtf8(entry));
    by->addWidget(sortByBox_);
    by->addStretch(1);
    layout->addLayout(by);
    // Made between the two rows because it is handed the layout, where rows stand in the order
    // they are added. A FieldRow is no widget, so the panel's unique_ptr deletes it, not the
    // parent.
    field_ = std::make_unique<FieldRow>(this, layout, Entry::SortField, Entry::SortSeparator,
                                        QStringLiteral("CmbSortSeparator"));

    auto* other = new QHBoxLayout;
    reverseFileBox_ =
        named(new QCheckBox(QStringLiteral("倒序排列"), this), QStringLiteral("ChkReverseFile"));
    shuffleBox_ = named(new QCheckBox(QStringLiteral("随机打乱"), this), QStringLiteral("ChkShuffle"));
    seedEdit_ = named(new QLineEdit(this), objectNameOf(Entry::SortSeed));
    seedEdit_->setMaximumWidth(100);
    (new DigitFilter(this))->install(seedEdit_);
    other->addWidget(reverseFileBox_);
    other->addWidget(shuffleBox_);
    other->addWidget(label("随机种子：", "LabelSortSeed", this));
    other->addWidget(seedEdit_);
    other->addStretch(1);
    layout->addLayout(other);
    layout->addStretch(1);

    sortByBox_->setToolTip(QStringLiteral("按长度：按每行的字符数排序，一样长的按字节"));
    reverseFileBox_->setToolTip(QStringLiteral("把文件原有的行序整个倒过来（最后一行在前），不排序"));
    shuffleBox_->setToolTip(QStringLiteral("把行打乱成随机的顺序，每种顺序的机会相同"));
    seedEdit_->setToolTip(QStringLiteral("填上数字时同一个数字总是打乱成同一个顺序；留空则每次不同"));
    connect(shuffleBox_, &QCheckBox::toggled, seedEdit_, &QLineEdit::setEnabled);
    // The shuffle box starts unticked and has sent no signal yet, so the matching state is set
    // here. From then on the connection keeps the two together.
    seedEdit_->setEnabled(false);
}

QString SortPanelWidget::caption() const
{
    return QStringLiteral("文本行排序");
}

Panel SortPanelWidget::read() const
{
    SortPanel p;
    p.descending = descendingButton_->isChecked();
    p.order = static_cast<SortOrder>(sortByBox_->currentIndex());
    p.field = field_->read();
    p.reverseFile = reverseFileBox_->isChecked();
    p.shuffle = shuffleBox_->isChecked();
    // A disabled seed box keeps its text. Leaving the seed out unless shuffling is ticked keeps an
    // old number from reaching the job.
    if (p.shuffle)
        p.seed = utf8(seedEdit_->text());
    return p;
}

// The list type is written out because a bare braced list cannot stand before "+". The seed is
// stored even while shuffling is off, so it is there again when the box is ticked.
QList<StoredValue> SortPanelWidget::storedValues()
{
    // An index the list does not have selects 按字节, the order of earlier versions.
    return QList<StoredValue>{storedIndex(sortByBox_), storedCheck(reverseFileBox_), storedCheck(shuffleBox_),
                              storedText(seedEdit_)} +
           field_->storedValues();
}

} // namespace lindquay
