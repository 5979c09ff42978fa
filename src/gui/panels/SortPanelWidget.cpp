#include "gui/panels/SortPanelWidget.h"

#include "gui/Controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

namespace lindquay {

SortPanelWidget::SortPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label("文件中的文本行排序：", "Label19", this), 0, Qt::AlignTop);
    auto* group = new QButtonGroup(this);
    OptOrder[0] = named(new QRadioButton(QStringLiteral("按字母升序"), this), QStringLiteral("OptOrder0"));
    OptOrder[1] = named(new QRadioButton(QStringLiteral("按字母降序"), this), QStringLiteral("OptOrder1"));
    group->addButton(OptOrder[0], 0);
    group->addButton(OptOrder[1], 1);
    layout->addWidget(OptOrder[0], 0, Qt::AlignTop);
    layout->addWidget(OptOrder[1], 0, Qt::AlignTop);
    layout->addStretch(1);
    OptOrder[0]->setChecked(true);
}

QString SortPanelWidget::caption() const
{
    return QStringLiteral("文本行排序");
}

Panel SortPanelWidget::read() const
{
    return SortPanel{OptOrder[1]->isChecked()};
}

} // namespace lindquay
