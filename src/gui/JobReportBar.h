#pragma once

#include "job/JobReport.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace lindquay {

class Dialogs;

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
    QLabel* summaryLabel_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    std::shared_ptr<const JobReport> report_;
};

// The text the details list shows: the summary, then one line per file and the job's notes.
QString reportDetailsText(const JobReport& report);

} // namespace lindquay
