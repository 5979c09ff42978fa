#include "gui/panels/DistinctPanelWidget.h"

#include "gui/Controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lindquay {

namespace {

const char* const kIdleStatus = "滤除同一文件中的重复行...";

} // namespace

DistinctPanelWidget::DistinctPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    statusLabel_ = label(kIdleStatus, "lblDistinct", this);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setMinimumWidth(100);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    newOrderNote_ = label("请注意：去重操作会对文件中的行重新排序输出！", "Label16", this);
    QPalette palette = newOrderNote_->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    newOrderNote_->setPalette(palette);
    // The note comes and goes with 保持原有顺序; the boxes under it stay where they are.
    QSizePolicy notePolicy = newOrderNote_->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    newOrderNote_->setSizePolicy(notePolicy);
    keepOrderBox_ =
        named(new QCheckBox(QStringLiteral("保持原有顺序"), this), QStringLiteral("ChkKeepOrder"));
    ignoreCaseBox_ =
        named(new QCheckBox(QStringLiteral("忽略大小写"), this), QStringLiteral("ChkDistinctCase"));
    layout->addWidget(statusLabel_);
    layout->addWidget(newOrderNote_);
    layout->addWidget(keepOrderBox_);
    layout->addWidget(ignoreCaseBox_);
    layout->addStretch(1);
    connect(keepOrderBox_, &QCheckBox::toggled, newOrderNote_,
            [this](bool keep) { newOrderNote_->setVisible(!keep); });
}

QString DistinctPanelWidget::caption() const
{
    return QStringLiteral("删除重复行");
}

Panel DistinctPanelWidget::read() const
{
    return DistinctPanel{keepOrderBox_->isChecked(), ignoreCaseBox_->isChecked()};
}

QList<StoredValue> DistinctPanelWidget::storedValues()
{
    return {storedCheck(keepOrderBox_), storedCheck(ignoreCaseBox_)};
}

void DistinctPanelWidget::showStatus(const QString& text)
{
    statusLabel_->setText(text);
}

void DistinctPanelWidget::showIdleStatus()
{
    statusLabel_->setText(QString::fromUtf8(kIdleStatus));
}

} // namespace lindquay
