/*
 * Builds the form for replacing text within lines and hands its entries on as a ReplacePanel. The
 * regex box changes how the replacement is to be written, so its toggled signal keeps the tooltip
 * of that box in step. The entries themselves are neither checked nor rewritten here: read()
 * passes on the texts as they stand.
 */
#include "gui/panels/ReplacePanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>

namespace lindquay {

ReplacePanelWidget::ReplacePanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QGridLayout(this);
    layout->addWidget(label("查找内容：", "LabelReplaceKey", this), 0, 0);
    keyEdit_ = named(new QLineEdit(this), objectNameOf(Entry::ReplaceKey));
    layout->addWidget(keyEdit_, 0, 1);
    layout->addWidget(label("替换为：", "LabelReplaceWith", this), 1, 0);
    withEdit_ = named(new QLineEdit(this), objectNameOf(Entry::ReplaceWith));
    layout->addWidget(withEdit_, 1, 1);
    auto* row = new QHBoxLayout;
    ignoreCaseBox_ =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkReplaceCase"));
    row->addWidget(ignoreCaseBox_);
    regexBox_ = regexBox(QStringLiteral("ChkReplaceRegex"), this);
    row->addWidget(regexBox_);
    wholeWordBox_ = named(new QCheckBox(QStringLiteral("全字匹配"), this), QStringLiteral("ChkReplaceWord"));
    row->addWidget(wholeWordBox_);
    row->addStretch(1);
    // Spans both columns, so the check boxes do not widen the column of labels.
    layout->addLayout(row, 2, 0, 1, 2);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(label("每行最多替换", "LabelReplaceMax0", this));
    maxEdit_ = named(new QLineEdit(this), objectNameOf(Entry::ReplaceMaxPerLine));
    maxEdit_->setFixedWidth(70);
    // Only a hint drawn in the empty box: text() still returns an empty string, and that is how
    // "replace all" reaches the panel's data.
    maxEdit_->setPlaceholderText(QStringLiteral("全部"));
    row2->addWidget(maxEdit_);
    row2->addWidget(label("处（留空为全部）", "LabelReplaceMax1", this));
    row2->addStretch(1);
    layout->addLayout(row2, 3, 0, 1, 2);
    // The rows stay together at the top when the panel is as tall as another's.
    layout->setRowStretch(4, 1);

    keyEdit_->setToolTip(QStringLiteral("要替换的文字，空格和 . * $ \\ 等字符都按原样查找；匹配不会跨行"));
    ignoreCaseBox_->setToolTip(QStringLiteral("按 Unicode 大小写折叠比较（如 A 与 a、Σ 与 σ、ς）"));
    wholeWordBox_->setToolTip(QStringLiteral("只替换前后都在词边界上的匹配（Unicode "
                                             "的分词规则）：“foo”在“调用foo函数”中算整词，在“foobar”中不算"));
    maxEdit_->setToolTip(QStringLiteral("每行只替换前 N 处匹配；留空则全部替换"));
    connect(regexBox_, &QCheckBox::toggled, this, &ReplacePanelWidget::updateReplacementTip);
    // Connecting a signal does not run the slot for the present state, so the first tooltip is set
    // by hand. Both regexBox_ and withEdit_ have to exist by now.
    updateReplacementTip();
    (new DigitFilter(this))->install(maxEdit_);
}

// The same "$1" inserts the first group with the regex box ticked and is written as the two
// characters "$1" without it. Code that ticks the box runs this as well, since toggled does not
// depend on a click.
void ReplacePanelWidget::updateReplacementTip()
{
    if (regexBox_->isChecked())
        withEdit_->setToolTip(QStringLiteral(
            "替换文字（PCRE2 的替换写法）：$1 或 ${1} 插入第 1 个分组，$0 插入整个匹配，$name 或 ${name} "
            "插入命名分组，"
            "$$ 插入一个 $；反斜杠 \\ 是普通字符（\\n 就是 \\ 和 n）。留空则删去匹配的文字，行本身保留"));
    else
        withEdit_->setToolTip(QStringLiteral(
            "替换文字，按原样写入：$ 和反斜杠 \\ 都是普通字符。留空则删去匹配的文字，行本身保留"));
}

QString ReplacePanelWidget::caption() const
{
    return QStringLiteral("文本替换");
}

// An empty replacement is a valid entry: it deletes the matched text and keeps the line. The
// maximum per line goes out as text, and empty means no limit.
Panel ReplacePanelWidget::read() const
{
    ReplacePanel panel;
    panel.key = utf8(keyEdit_->text());
    panel.replacement = utf8(withEdit_->text());
    panel.ignoreCase = ignoreCaseBox_->isChecked();
    panel.regex = regexBox_->isChecked();
    panel.wholeWord = wholeWordBox_->isChecked();
    panel.maxPerLine = utf8(maxEdit_->text());
    return panel;
}

QList<StoredValue> ReplacePanelWidget::storedValues()
{
    return {storedText(keyEdit_),   storedText(withEdit_),      storedCheck(ignoreCaseBox_),
            storedCheck(regexBox_), storedCheck(wholeWordBox_), storedText(maxEdit_)};
}

} // namespace lindquay
