/*
 * Sets up the options for removing repeated lines and doubles as a status display. The options go
 * through read() into a DistinctPanel, with the column choice delegated to a FieldRow that adds
 * its own controls to the layout. The status label is separate from them: it changes only when
 * showStatus() or showIdleStatus() is called, so a caller has to set it back after a job.
 */
#include "gui/panels/DistinctPanelWidget.h"

#include "gui/Controls.h"
#include "gui/EntryNames.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lindquay {

namespace {

// Also the label's first text, so a new panel and one set back to idle look the same.
const char* const kIdleStatus = "滤除同一文件中的重复行...";

} // namespace

DistinctPanelWidget::DistinctPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    statusLabel_ = label(kIdleStatus, "lblDistinct", this);
    // Without this, a status text that looks like HTML would be rendered as rich text.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setMinimumWidth(100);
    // The text's width no longer counts in the layout, so a long status is cut off instead of
    // widening the panel; the 100 pixels stay as the floor.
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
    uniqueOnlyBox_ =
        named(new QCheckBox(QStringLiteral("只保留唯一行"), this), QStringLiteral("ChkUniqueOnly"));
    countBox_ =
        named(new QCheckBox(QStringLiteral("统计出现次数"), this), QStringLiteral("ChkDistinctCount"));
    ignoreSpaceBox_ =
        named(new QCheckBox(QStringLiteral("忽略行首行尾空白"), this), QStringLiteral("ChkDistinctSpace"));
    layout->addWidget(uniqueOnlyBox_);
    layout->addWidget(countBox_);
    layout->addWidget(ignoreSpaceBox_);
    // The row is appended to the layout here, so this call has to stay between the boxes above and
    // the closing stretch.
    field_ = std::make_unique<FieldRow>(this, layout, Entry::DistinctField, Entry::DistinctSeparator,
                                        QStringLiteral("CmbDistinctSeparator"));
    layout->addStretch(1);
    uniqueOnlyBox_->setToolTip(QStringLiteral("只保留只出现一次的行；出现多次的行全部删除"));
    countBox_->setToolTip(QStringLiteral("在保留的每行前写上它出现的次数和一个 TAB（如 uniq -c）"));
    ignoreSpaceBox_->setToolTip(
        QStringLiteral("比较时不计行首行尾的空格、TAB 和全角空格；保留的行仍是第一次出现的原样"));
    // toggled fires only on a change. The box starts unticked with the note showing, so the two
    // agree without a first call, and a tick set by code hides the note as a click does.
    connect(keepOrderBox_, &QCheckBox::toggled, newOrderNote_,
            [this](bool keep) { newOrderNote_->setVisible(!keep); });
}

QString DistinctPanelWidget::caption() const
{
    return QStringLiteral("删除重复行");
}

Panel DistinctPanelWidget::read() const
{
    DistinctPanel p;
    p.keepOrder = keepOrderBox_->isChecked();
    p.ignoreCase = ignoreCaseBox_->isChecked();
    p.uniqueOnly = uniqueOnlyBox_->isChecked();
    p.count = countBox_->isChecked();
    p.ignoreSpace = ignoreSpaceBox_->isChecked();
    p.field = field_->read();
    return p;
}

QList<StoredValue> DistinctPanelWidget::storedValues()
{
    return QList<StoredValue>{storedCheck(keepOrderBox_), storedCheck(ignoreCaseBox_),
                              storedCheck(uniqueOnlyBox_), storedCheck(countBox_),
                              storedCheck(ignoreSpaceBox_)} +
           field_->storedValues();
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
