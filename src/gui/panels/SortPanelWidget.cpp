#include "gui/panels/SortPanelWidget.h"

#include "gui/Controls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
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
    ascendingButton_->setChecked(true);

    auto* by = new QHBoxLayout;
    by->addWidget(label("排序依据：", "LabelSortBy", this));
    sortByBox_ = named(new QComboBox(this), QStringLiteral("CmbSortBy"));
    for (const char* entry : {"按字节", "忽略大小写", "自然顺序", "汉语拼音", "笔画"})
        sortByBox_->addItem(QString::fromUtf8(entry));
    by->addWidget(sortByBox_);
    by->addStretch(1);
    layout->addLayout(by);
    layout->addStretch(1);
}

QString SortPanelWidget::caption() const
{
    return QStringLiteral("文本行排序");
}

Panel SortPanelWidget::read() const
{
    return SortPanel{descendingButton_->isChecked(), static_cast<SortOrder>(sortByBox_->currentIndex())};
}

QList<StoredValue> SortPanelWidget::storedValues()
{
    // An index the list does not have selects 按字节, the order of earlier versions.
    return {storedIndex(sortByBox_)};
}

} // namespace lindquay
