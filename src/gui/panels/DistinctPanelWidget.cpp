#include "gui/panels/DistinctPanelWidget.h"

#include "gui/Controls.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lindquay {

DistinctPanelWidget::DistinctPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    lblDistinct = label("滤除同一文件中的重复行...", "lblDistinct", this);
    lblDistinct->setTextFormat(Qt::PlainText);
    lblDistinct->setMinimumWidth(100);
    lblDistinct->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label16 = label("请注意：去重操作会对文件中的行重新排序输出！", "Label16", this);
    QPalette palette = Label16->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    Label16->setPalette(palette);
    layout->addWidget(lblDistinct);
    layout->addWidget(Label16);
    layout->addStretch(1);
}

QString DistinctPanelWidget::caption() const
{
    return QStringLiteral("删除重复行");
}

Panel DistinctPanelWidget::read() const
{
    return DistinctPanel{};
}

void DistinctPanelWidget::showStatus(const QString& text)
{
    lblDistinct->setText(text);
}

} // namespace lindquay
