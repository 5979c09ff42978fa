/*
 * Collects how converted files are to be written, and can ask for a run that only detects. Both
 * kinds of run get their entries from read(); they differ in detecting_, which the detect button
 * raises around its call of requestRun. The combo box indexes are cast straight to the enums of
 * ConvertPanel, so the order of the entries must match them.
 */
#include "gui/panels/ConvertPanelWidget.h"

#include "gui/Controls.h"
#include "gui/EntryNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lindquay {

namespace {

// In the order of ConvertPanel::Target and ConvertPanel::Ending.
const char* const kTargets[] = {"UTF-8",           "UTF-8 带 BOM",    "GB18030",
                                "UTF-16LE 带 BOM", "UTF-16BE 带 BOM", "保持原编码"};
const char* const kEndings[] = {"保持原样", "CR LF", "LF"};

} // namespace

ConvertPanelWidget::ConvertPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(label("目标编码：", "LabelConvertTo", this));
    targetBox_ = named(new QComboBox(this), QStringLiteral("CmbConvertTo"));
    for (const char* target : kTargets)
        targetBox_->addItem(QString::fromUtf8(target));
    row->addWidget(targetBox_);
    row->addSpacing(12);
    row->addWidget(label("换行符：", "LabelConvertEnding", this));
    endingBox_ = named(new QComboBox(this), QStringLiteral("CmbConvertEnding"));
    for (const char* ending : kEndings)
        endingBox_->addItem(QString::fromUtf8(ending));
    row->addWidget(endingBox_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* row2 = new QHBoxLayout;
    replaceInvalidBox_ =
        named(new QCheckBox(QStringLiteral("替换无法转换的字符"), this), QStringLiteral("ChkConvertInvalid"));
    row2->addWidget(replaceInvalidBox_);
    row2->addStretch(1);
    detectButton_ = named(new QPushButton(QStringLiteral("检测"), this), QStringLiteral("CmdConvertDetect"));
    row2->addWidget(detectButton_);
    layout->addLayout(row2);
    resultBox_ = named(new QPlainTextEdit(this), objectNameOf(Entry::ConvertResult));
    resultBox_->setReadOnly(true);
    resultBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // At the limit Qt drops the oldest lines from the top, so a longer listing keeps its last
    // 100000 lines.
    resultBox_->setMaximumBlockCount(100000);
    resultBox_->setMinimumWidth(0);
    layout->addWidget(resultBox_, 1);

    targetBox_->setToolTip(
        QStringLiteral("写入的编码；每个文件按找到的编码（自动检测，或“选项”中选定的编码）读取"));
    endingBox_->setToolTip(QStringLiteral("写入的换行符；保持原样即沿用每个文件的换行符"));
    replaceInvalidBox_->setToolTip(QStringLiteral("不属于原编码的字节（无法解码的字节、孤立的 UTF-16 "
                                                  "代理项、末尾多出的单个字节）写作 U+FFFD 并在报告中计数；"
                                                  "不勾选时，遇到这样的字节，该文件保持原样，处理停止"));
    detectButton_->setToolTip(QStringLiteral("不改动任何文件，列出每个文件的编码、BOM、换行符和是否有外来字节"
                                             "；编码靠猜测且 ICU 的检测另有看法的，标为“不确定”"));
    resultBox_->setToolTip(QStringLiteral("“检测”的结果"));
    connect(detectButton_, &QPushButton::clicked, this, [this] {
        // requestRun is set from outside and may still be empty; calling an empty std::function
        // throws.
        if (!requestRun)
            return;
        // read() copies this flag into detectOnly, so requestRun must get as far as read() before
        // it returns. It is cleared afterwards, so the next ordinary run converts.
        detecting_ = true;
        requestRun();
        detecting_ = false;
    });
}

QString ConvertPanelWidget::caption() const
{
    return QStringLiteral("编码转换");
}

Panel ConvertPanelWidget::read() const
{
    ConvertPanel panel;
    // currentIndex() is -1 when nothing is selected; max turns that into 0, the first entry. Index
    // 2, for example, is GB18030.
    panel.target = static_cast<ConvertPanel::Target>(std::max(0, targetBox_->currentIndex()));
    panel.lineEnding = static_cast<ConvertPanel::Ending>(std::max(0, endingBox_->currentIndex()));
    panel.replaceInvalid = replaceInvalidBox_->isChecked();
    panel.detectOnly = detecting_;
    return panel;
}

QList<StoredValue> ConvertPanelWidget::storedValues()
{
    // Detection lasts for one click, so neither its flag nor its result is kept.
    return {storedIndex(targetBox_), storedIndex(endingBox_), storedCheck(replaceInvalidBox_)};
}

} // namespace lindquay
