#pragma once

#include "gui/panels/CommandPanel.h"

#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace lindquay {

class Dialogs;

// Panel 3: the key, how often it must occur, and the result box the job fills.
class FindPanelWidget : public CommandPanel
{
public:
    explicit FindPanelWidget(Dialogs& dialogs, QWidget* parent = nullptr);

    QString caption() const override;
    Panel read() const override;
    QList<StoredValue> storedValues() override;

    // "保存结果…": writes the results, one line each, to a file chosen in the save dialog.
    void saveResults();

    // One entry of the result box: the file and the line found in it.
    struct ResultEntry
    {
        QString path;
        QString line;
    };
    // The entry "文件：PATH 第N行找到：LINE" (or a line around it, "第N行：", a count "文件：PATH 找到N行",
    // or a file's name alone) read back; nullopt for a text that is none.
    static std::optional<ResultEntry> parseEntry(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResultMenu(const QPoint& pos);
    // The entry at a point of the result box's view.
    std::optional<ResultEntry> entryAt(const QPoint& pos) const;
    // Double-click and "打开文件": the file in the desktop's text editor.
    void openResultFile(const ResultEntry& entry);

    Dialogs& dialogs_;
    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* countEdit_ = nullptr;
    QCheckBox* ignoreCaseBox_ = nullptr;
    QCheckBox* regexBox_ = nullptr;
    QCheckBox* filesOnlyBox_ = nullptr;
    QCheckBox* countLinesBox_ = nullptr;
    QCheckBox* contextBox_ = nullptr;
    QLineEdit* contextEdit_ = nullptr;
    QPlainTextEdit* resultBox_ = nullptr; // read-only; its context menu saves the results
};

} // namespace lindquay
