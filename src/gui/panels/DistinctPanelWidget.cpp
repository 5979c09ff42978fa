#include "gui/panels/DistinctPanelWidget.h"

#include "gui/Controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lindquay {

namespace {

const char* const kIdleStatus = "滤除同一文件中的重复行...";

StoredValue storedTick(const QString& key, QCheckBox* box)
{
    return {key, QStringLiteral("0"),
            [box](const QString& text) { box->setChecked(wholeNumber(text, 0) == 1); },
            [box] { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }};
}

} // namespace

DistinctPanelWidget::DistinctPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    lblDistinct = label(kIdleStatus, "lblDistinct", this);
    lblDistinct->setTextFormat(Qt::PlainText);
    lblDistinct->setMinimumWidth(100);
    lblDistinct->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label16 = label("请注意：去重操作会对文件中的行重新排序输出！", "Label16", this);
    QPalette palette = Label16->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    Label16->setPalette(palette);
    // The note comes and goes with 保持原有顺序; the boxes under it stay where they are.
    QSizePolicy notePolicy = Label16->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    Label16->setSizePolicy(notePolicy);
    ChkKeepOrder = named(new QCheckBox(QStringLiteral("保持原有顺序"), this), QStringLiteral("ChkKeepOrder"));
    ChkDistinctCase =
        named(new QCheckBox(QStringLiteral("忽略大小写"), this), QStringLiteral("ChkDistinctCase"));
    layout->addWidget(lblDistinct);
    layout->addWidget(Label16);
    layout->addWidget(ChkKeepOrder);
    layout->addWidget(ChkDistinctCase);
    layout->addStretch(1);
    connect(ChkKeepOrder, &QCheckBox::toggled, Label16, [this](bool keep) { Label16->setVisible(!keep); });
}

QString DistinctPanelWidget::caption() const
{
    return QStringLiteral("删除重复行");
}

Panel DistinctPanelWidget::read() const
{
    return DistinctPanel{ChkKeepOrder->isChecked(), ChkDistinctCase->isChecked()};
}

QList<StoredValue> DistinctPanelWidget::storedValues()
{
    return {storedTick(QStringLiteral("ChkKeepOrder"), ChkKeepOrder),
            storedTick(QStringLiteral("ChkDistinctCase"), ChkDistinctCase)};
}

void DistinctPanelWidget::showStatus(const QString& text)
{
    lblDistinct->setText(text);
}

void DistinctPanelWidget::showIdleStatus()
{
    lblDistinct->setText(QString::fromUtf8(kIdleStatus));
}

} // namespace lindquay
