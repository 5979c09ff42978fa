#pragma once

#include "job/Preview.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace lindquay {

class Dialogs;

// The preview of a job: every listed file with what the job would do to it, and for the selected file the
// change itself (a diff with line numbers and the changed words marked, the first lines before and after a
// reordering, the files a job would write). "应用" accepts, so that the caller runs the job; "关闭" (and Esc)
// rejects, and nothing happens.
class PreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // How a changed file is shown: as its diff, or (Sort lines, Remove duplicates, which reorder the lines)
    // as the first lines of the file beside those of the result.
    enum class Show { Changes, FirstLines };

    // command: the command's caption, for the title.
    PreviewDialog(Dialogs& dialogs, std::vector<FilePreview> files, const QString& command,
                  Show show = Show::Changes, QWidget* parent = nullptr);

    const std::vector<FilePreview>& files() const { return files_; }

    // "应用": looks at every file again; when one is no longer the file the preview read, names it and asks
    // whether to go on. Accepts the dialog unless the answer is no.
    void apply();

private:
    void showFile(int index);
    void showDiff(const FilePreview& file);
    void showFirstLines(const FilePreview& file);
    void showNewFiles(const FilePreview& file);
    void showNote(const QString& text);

    Dialogs& dialogs_;
    std::vector<FilePreview> files_;
    Show show_;
    QLabel* summary_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* fileHeading_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QPlainTextEdit* diff_ = nullptr;
    QLabel* beforeHeading_ = nullptr;
    QLabel* afterHeading_ = nullptr;
    QPlainTextEdit* before_ = nullptr;
    QPlainTextEdit* after_ = nullptr;
    QTreeWidget* newFiles_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

// The words the list gives a file: "删除 3 行，修改 1 行", "无变化", "拆分为 4 个文件：…", ...
QString previewOutcomeText(const FilePreview& file);

// The line that sums a preview up: how many files would change, stay as they are, be skipped, be written.
QString previewSummaryText(const std::vector<FilePreview>& files);

// The files that are no longer as the preview read them (another size, time or file, or gone), in list
// order, each named as the question of "应用" names it.
QStringList filesChangedSincePreview(const std::vector<FilePreview>& files);

// A line as the preview shows it: control characters as their visible symbols (a tab stays), and a line too
// long to read cut with "…".
QString shownLine(const std::string& utf8);

} // namespace lindquay
