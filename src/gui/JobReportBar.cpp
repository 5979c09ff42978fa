/*
 * Shows a job's summary on one line, cut to fit, and opens its full details in a dialog. The
 * label, its tooltip and the button's visibility are all set from report_ in showReport, which
 * clear also goes through, and showDetails reads the same pointer later. The label keeps the whole
 * text, as the cut is worked out only when painting.
 */
#include "gui/JobReportBar.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lindquay {

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // This replaces QLabel's own painting, so a pixmap, frame or rich text set on the label would
    // not be drawn.
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

JobReportBar::JobReportBar(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("FrameJobReport"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    summaryLabel_ = named(new ElidingLabel(this), QStringLiteral("lblJobReport"));
    summaryLabel_->setTextFormat(Qt::PlainText);
    // A long summary must not widen the window; it ends in "…", the whole text in the tooltip and the
    // details.
    summaryLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy drops the size hint, so without this minimum the label could shrink to
    // nothing.
    summaryLabel_->setMinimumWidth(100);
    detailsButton_ = named(new QPushButton(QStringLiteral("详情"), this), QStringLiteral("CmdJobDetails"));
    connect(detailsButton_, &QPushButton::clicked, this, &JobReportBar::showDetails);
    layout->addWidget(summaryLabel_, 1);
    layout->addWidget(detailsButton_);
    // A hidden button takes no room in the layout; the fixed minimum keeps the bar's height when
    // there is no report.
    setMinimumHeight(detailsButton_->sizeHint().height());
    clear();
}

void JobReportBar::showReport(std::shared_ptr<const JobReport> report)
{
    report_ = std::move(report);
    const QString summary = report_ ? QString::fromStdString(report_->summary()) : QString();
    summaryLabel_->setText(summary);
    summaryLabel_->setToolTip(summary);
    detailsButton_->setVisible(report_ != nullptr);
}

void JobReportBar::clear()
{
    showReport(nullptr);
}

// Summary "S" with details "a" and "b" gives "S", an empty line, "a", "b"; without details it is
// "S" and one line break.
QString reportDetailsText(const JobReport& report)
{
    QString text = QString::fromStdString(report.summary()) + QLatin1Char('\n');
    for (const std::string& line : report.details())
        text += QLatin1Char('\n') + QString::fromStdString(line);
    return text;
}

void JobReportBar::showDetails()
{
    // The button is hidden without a report, but this method is public and can be called directly.
    if (!report_)
        return;
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("frmJobDetails"));
    // The desktop adds the program's name to the title.
    dialog.setWindowTitle(QStringLiteral("详情"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = named(new QPlainTextEdit(&dialog), QStringLiteral("txtJobDetails"));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setPlainText(reportDetailsText(*report_));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // Close has the reject role, so it emits rejected, whatever its caption.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    dialogs_.exec(dialog);
}

} // namespace lindquay
