#pragma once

#include "job/JobReport.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QPushButton;

namespace lindquay {

class Dialogs;

// A one-line label whose text, when it is wider than the label, is cut at its end with "…". text() stays
// the whole text.
class ElidingLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The status bar under the panel: the last job's summary line, and "详情" for the figures of every file.
class JobReportBar : public QWidget
{
    Q_OBJECT
public:
    JobReportBar(Dialogs& dialogs, QWidget* parent = nullptr);

    void showReport(std::shared_ptr<const JobReport> report);
    void clear();
    const JobReport* report() const { return report_.get(); }

    // "详情": opens the list of the per-file figures.
    void showDetails();

private:
    Dialogs& dialogs_;
    ElidingLabel* summaryLabel_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    std::shared_ptr<const JobReport> report_;
};

// The text the details list shows: the summary, then one line per file and the job's notes.
QString reportDetailsText(const JobReport& report);

} // namespace lindquay
