#include "gui/panels/FindPanelWidget.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"
#include "gui/SaveFile.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lindquay {

FindPanelWidget::FindPanelWidget(Dialogs& dialogs, QWidget* parent) : CommandPanel(parent), dialogs_(dialogs)
{
    auto* layout = new QVBoxLayout(this);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(label("查找关键字：", "Label12", this));
    keyEdit_ = named(new QLineEdit(this), objectNameOf(Entry::SearchKey));
    keyEdit_->setMinimumWidth(kKeyBoxMinimumWidth);
    r1->addWidget(keyEdit_, 1);
    r1->addWidget(label("出现", "Label14", this));
    countEdit_ = named(new QLineEdit(QStringLiteral("1"), this), objectNameOf(Entry::SearchCount));
    countEdit_->setFixedWidth(70);
    r1->addWidget(countEdit_);
    r1->addWidget(label("次的行", "Label15", this));
    layout->addLayout(r1);
    // How the key is read, under it: the key box keeps the width there is.
    auto* r2 = new QHBoxLayout;
    r2->addSpacing(r1->itemAt(0)->widget()->sizeHint().width());
    ignoreCaseBox_ =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkTxtCompare"));
    r2->addWidget(ignoreCaseBox_);
    regexBox_ = regexBox(QStringLiteral("ChkSearchRegex"), this);
    r2->addWidget(regexBox_);
    r2->addStretch(1);
    layout->addLayout(r2);
    layout->addWidget(label("查找结果：", "Label13", this));
    resultBox_ = named(new QPlainTextEdit(this), objectNameOf(Entry::SearchResult));
    resultBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    resultBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(resultBox_, 1);
    // The job fills the box; the user reads, selects and copies.
    resultBox_->setReadOnly(true);
    resultBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultBox_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resultBox_, &QWidget::customContextMenuRequested, this, &FindPanelWidget::showResultMenu);

    keyEdit_->setToolTip(QStringLiteral("要查找的文字，前后的空格也算在内"));
    countEdit_->setToolTip(QStringLiteral("关键字在一行中至少出现几次，这一行才列出（至少为 1）"));
    resultBox_->setToolTip(QStringLiteral("找到的行：文件、行号和行的内容；右键可保存结果"));

    (new DigitFilter(this))->install(countEdit_);
}

void FindPanelWidget::showResultMenu(const QPoint& pos)
{
    QMenu* menu = resultBox_->createStandardContextMenu(pos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("保存结果…"), this, &FindPanelWidget::saveResults);
    save->setObjectName(QStringLiteral("mnuSaveResults"));
    save->setEnabled(!resultBox_->document()->isEmpty());
    menu->popup(resultBox_->viewport()->mapToGlobal(pos));
}

void FindPanelWidget::saveResults()
{
    const QString path = dialogs_.saveFileName(window(), QStringLiteral("保存结果"),
                                               QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    // The entries as the job made them: UTF-8, each line ended by CR LF.
    QString text = resultBox_->toPlainText();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString reason;
    if (saveWhole(path, text.toUtf8(), &reason))
        return;
    dialogs_.message(window(), QStringLiteral("保存结果“%1”失败：%2").arg(path, reason),
                     QMessageBox::Warning);
}

QString FindPanelWidget::caption() const
{
    return QStringLiteral("特定行查找");
}

Panel FindPanelWidget::read() const
{
    return FindPanel{utf8(keyEdit_->text()), utf8(countEdit_->text()), ignoreCaseBox_->isChecked(),
                     regexBox_->isChecked()};
}

QList<StoredValue> FindPanelWidget::storedValues()
{
    return {storedText(keyEdit_), storedText(countEdit_, QStringLiteral("1")),
            // The key is stored, so is the way it is read.
            storedCheck(regexBox_)};
}

} // namespace lindquay
