/*
 * Offers four ways of choosing lines to delete and turns the entries into a DeletePanel. One
 * exclusive button group holds the mode, and reading, saving and restoring all work from which of
 * its buttons is checked. read() hands over every entry whatever the mode is, with the numbers as
 * unparsed text, so the receiver has to look at the mode first and parse them itself. Saved
 * settings reach the controls through the entries built in storedValues().
 */
#include "gui/panels/DeletePanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lindquay {

DeletePanelWidget::DeletePanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QButtonGroup(this);
    // Used for both line numbers and the key count. It limits only the width; which characters may
    // be typed is decided at the end of the constructor.
    auto numberBox = [&](Entry entry, const char* text) {
        auto* box = named(new QLineEdit(QString::fromUtf8(text), this), objectNameOf(entry));
        box->setFixedWidth(70);
        return box;
    };

    auto* r1 = new QHBoxLayout;
    rangeButton_ = named(new QRadioButton(QStringLiteral("删除第"), this), QStringLiteral("OptDelLine"));
    firstLineEdit_ = numberBox(Entry::FirstLine, "1");
    lastLineEdit_ = numberBox(Entry::LastLine, "1");
    r1->addWidget(rangeButton_);
    r1->addWidget(firstLineEdit_);
    r1->addWidget(label("行至第", "Label7", this));
    r1->addWidget(lastLineEdit_);
    r1->addWidget(label("行", "Label8", this));
    r1->addStretch(1);
    layout->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    keyButton_ =
        named(new QRadioButton(QStringLiteral("删除含关键字："), this), QStringLiteral("OptDelLineByStr"));
    keyEdit_ = named(new QLineEdit(this), objectNameOf(Entry::DeleteKey));
    keyEdit_->setMinimumWidth(kKeyBoxMinimumWidth);
    keyCountEdit_ = numberBox(Entry::DeleteKeyCount, "1");
    ignoreCaseBox_ =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkDelTxtCompare"));
    regexBox_ = regexBox(QStringLiteral("ChkDelRegex"), this);
    keepMatchingBox_ =
        named(new QCheckBox(QStringLiteral("保留匹配行"), this), QStringLiteral("ChkDelKeepMatching"));
    r2->addWidget(keyButton_);
    // Only the key box has a stretch factor, so it takes the width a wider panel brings.
    r2->addWidget(keyEdit_, 1);
    r2->addWidget(label("出现", "Label18", this));
    r2->addWidget(keyCountEdit_);
    r2->addWidget(label("次的行", "Label17", this));
    layout->addLayout(r2);
    // How the key is read, under it: the key box keeps the width there is.
    auto* r3 = new QHBoxLayout;
    // Indents the options by the width of the key button, so they begin roughly under the key box.
    r3->addSpacing(keyButton_->sizeHint().width());
    r3->addWidget(ignoreCaseBox_);
    r3->addWidget(regexBox_);
    r3->addWidget(keepMatchingBox_);
    r3->addStretch(1);
    layout->addLayout(r3);

    emptyLinesButton_ = named(new QRadioButton(QStringLiteral("删除不含任何字符的空行"), this),
                              QStringLiteral("OptDelEmptyLine"));
    layout->addWidget(emptyLinesButton_);

    auto* r4 = new QHBoxLayout;
    charSetButton_ = named(new QRadioButton(QStringLiteral("删除只含有以下特列字符的行："), this),
                           QStringLiteral("OptDelNullLine"));
    tabBox_ = named(new QCheckBox(QStringLiteral("TAB键符"), this), QStringLiteral("ChkSpecialChar0"));
    spaceBox_ = named(new QCheckBox(QStringLiteral("空格字符"), this), QStringLiteral("ChkSpecialChar1"));
    r4->addWidget(charSetButton_);
    r4->addWidget(tabBox_);
    r4->addWidget(spaceBox_);
    r4->addStretch(1);
    layout->addLayout(r4);
    layout->addStretch(1);

    // A QButtonGroup is exclusive by default: checking one button unchecks the others, and a click
    // on the checked one leaves it on. With one checked just below, a mode is chosen from the
    // start.
    for (QRadioButton* b : {rangeButton_, keyButton_, emptyLinesButton_, charSetButton_})
        group->addButton(b);
    rangeButton_->setChecked(true);

    firstLineEdit_->setToolTip(QStringLiteral("要删除的第一行的行号（从 1 开始）"));
    lastLineEdit_->setToolTip(QStringLiteral("要删除的最后一行的行号；留空时只删除起始的那一行"));
    keyEdit_->setToolTip(QStringLiteral("含有这段文字的行被删除，前后的空格也算在内"));
    keyCountEdit_->setToolTip(QStringLiteral("关键字在一行中至少出现几次，这一行才删除（至少为 1）"));
    keepMatchingBox_->setToolTip(
        QStringLiteral("反过来：只保留含有关键字（达到出现次数）的行，删除其余的行"));

    // The key count box takes any text.
    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {firstLineEdit_, lastLineEdit_})
        digits->install(box);
}

QString DeletePanelWidget::caption() const
{
    return QStringLiteral("特定行删除");
}

Panel DeletePanelWidget::read() const
{
    DeletePanel p;
    // The character set mode is what remains when the first three are off, so a fifth button would
    // need its own test here and in storedValues().
    p.mode = rangeButton_->isChecked()        ? DeletePanel::Mode::Range
             : keyButton_->isChecked()        ? DeletePanel::Mode::Key
             : emptyLinesButton_->isChecked() ? DeletePanel::Mode::Empty
                                              : DeletePanel::Mode::CharSet;
    // Empty boxes are passed on as empty text; giving an empty last line its meaning is left to
    // the receiver.
    p.firstLine = utf8(firstLineEdit_->text());
    p.lastLine = utf8(lastLineEdit_->text());
    p.key = utf8(keyEdit_->text());
    p.minCount = utf8(keyCountEdit_->text());
    p.ignoreCase = ignoreCaseBox_->isChecked();
    p.regex = regexBox_->isChecked();
    p.keepMatching = keepMatchingBox_->isChecked();
    p.tabInSet = tabBox_->isChecked();
    p.spaceInSet = spaceBox_->isChecked();
    return p;
}

QList<StoredValue> DeletePanelWidget::storedValues()
{
    // The mode and tick entries capture this, so the list must not be used after the panel is
    // gone. The two lambdas of such an entry are a pair, the first restoring and the second
    // saving, and must agree on the format.
    return {storedText(keyEdit_),
            storedText(keyCountEdit_, QStringLiteral("1")),
            storedText(firstLineEdit_, QStringLiteral("1")),
            storedText(lastLineEdit_, QStringLiteral("1")),
            // The key is stored, so is the way it is read.
            storedCheck(regexBox_),
            storedCheck(keepMatchingBox_),
            // The mode, under the range button's name: "1" range, "2" empty lines, "3" TAB/space lines,
            // anything else the key.
            {rangeButton_->objectName(), QStringLiteral("1"),
             [this](const QString& mode) {
                 (mode == QLatin1String("1")   ? rangeButton_
                  : mode == QLatin1String("2") ? emptyLinesButton_
                  : mode == QLatin1String("3") ? charSetButton_
                                               : keyButton_)
                     ->setChecked(true);
             },
             [this] {
                 // Key mode is saved as "0", which the restoring side takes in its last branch.
                 // The codes are not the positions of the buttons: empty lines are the third
                 // button but "2".
                 return QString::fromLatin1(rangeButton_->isChecked()        ? "1"
                                            : emptyLinesButton_->isChecked() ? "2"
                                            : charSetButton_->isChecked()    ? "3"
                                                                             : "0");
             }},
            // "0" when TAB is ticked, then "1" when space is: "", "0", "1" or "01".
            {rowName(tabBox_), QString(),
             [this](const QString& ticks) {
                 // Ticks are only set, never cleared, so restoring assumes both boxes are still
                 // unticked as built. Each digit is looked for on its own, so their order does not
                 // matter.
                 if (ticks.contains(QLatin1Char('0')))
                     tabBox_->setChecked(true);
                 if (ticks.contains(QLatin1Char('1')))
                     spaceBox_->setChecked(true);
             },
             [this] {
                 // The digits are the ones that end the object names ChkSpecialChar0 and
                 // ChkSpecialChar1.
                 QString ticks;
                 if (tabBox_->isChecked())
                     ticks += QLatin1Char('0');
                 if (spaceBox_->isChecked())
                     ticks += QLatin1Char('1');
                 return ticks;
             }}};
}

} // namespace lindquay
