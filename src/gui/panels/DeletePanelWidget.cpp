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
    auto numberBox = [&](Entry entry, const char* text) {
        auto* box = named(new QLineEdit(QString::fromUtf8(text), this), objectNameOf(entry));
        box->setFixedWidth(70);
        return box;
    };

    auto* r1 = new QHBoxLayout;
    OptDelLine = named(new QRadioButton(QStringLiteral("删除第"), this), QStringLiteral("OptDelLine"));
    txtDelLinesStart = numberBox(Entry::FirstLine, "1");
    txtDelLinesEnd = numberBox(Entry::LastLine, "1");
    r1->addWidget(OptDelLine);
    r1->addWidget(txtDelLinesStart);
    r1->addWidget(label("行至第", "Label7", this));
    r1->addWidget(txtDelLinesEnd);
    r1->addWidget(label("行", "Label8", this));
    r1->addStretch(1);
    layout->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    OptDelLineByStr =
        named(new QRadioButton(QStringLiteral("删除含关键字："), this), QStringLiteral("OptDelLineByStr"));
    txtDelKey = named(new QLineEdit(this), objectNameOf(Entry::DeleteKey));
    TxtDelLineKeyCount = numberBox(Entry::DeleteKeyCount, "1");
    ChkDelTxtCompare =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkDelTxtCompare"));
    ChkDelRegex = regexBox(QStringLiteral("ChkDelRegex"), this);
    r2->addWidget(OptDelLineByStr);
    r2->addWidget(txtDelKey, 1);
    r2->addWidget(label("出现", "Label18", this));
    r2->addWidget(TxtDelLineKeyCount);
    r2->addWidget(label("次的行", "Label17", this));
    r2->addWidget(ChkDelTxtCompare);
    r2->addWidget(ChkDelRegex);
    layout->addLayout(r2);

    OptDelEmptyLine = named(new QRadioButton(QStringLiteral("删除不含任何字符的空行"), this),
                            QStringLiteral("OptDelEmptyLine"));
    layout->addWidget(OptDelEmptyLine);

    auto* r4 = new QHBoxLayout;
    OptDelNullLine = named(new QRadioButton(QStringLiteral("删除只含有以下特列字符的行："), this),
                           QStringLiteral("OptDelNullLine"));
    ChkSpecialChar[0] =
        named(new QCheckBox(QStringLiteral("TAB键符"), this), QStringLiteral("ChkSpecialChar0"));
    ChkSpecialChar[1] =
        named(new QCheckBox(QStringLiteral("空格字符"), this), QStringLiteral("ChkSpecialChar1"));
    r4->addWidget(OptDelNullLine);
    r4->addWidget(ChkSpecialChar[0]);
    r4->addWidget(ChkSpecialChar[1]);
    r4->addStretch(1);
    layout->addLayout(r4);
    layout->addStretch(1);

    for (QRadioButton* b : {OptDelLine, OptDelLineByStr, OptDelEmptyLine, OptDelNullLine})
        group->addButton(b);
    OptDelLine->setChecked(true);

    txtDelLinesStart->setToolTip(QStringLiteral("要删除的第一行的行号（从 1 开始）"));
    txtDelLinesEnd->setToolTip(QStringLiteral("要删除的最后一行的行号；留空时只删除起始的那一行"));
    txtDelKey->setToolTip(QStringLiteral("含有这段文字的行被删除，前后的空格也算在内"));
    TxtDelLineKeyCount->setToolTip(QStringLiteral("关键字在一行中至少出现几次，这一行才删除（至少为 1）"));

    // The key count box takes any text.
    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {txtDelLinesStart, txtDelLinesEnd})
        digits->install(box);
}

QString DeletePanelWidget::caption() const
{
    return QStringLiteral("特定行删除");
}

Panel DeletePanelWidget::read() const
{
    DeletePanel p;
    p.mode = OptDelLine->isChecked()        ? DeletePanel::Mode::Range
             : OptDelLineByStr->isChecked() ? DeletePanel::Mode::Key
             : OptDelEmptyLine->isChecked() ? DeletePanel::Mode::Empty
                                            : DeletePanel::Mode::CharSet;
    p.firstLine = utf8(txtDelLinesStart->text());
    p.lastLine = utf8(txtDelLinesEnd->text());
    p.key = utf8(txtDelKey->text());
    p.minCount = utf8(TxtDelLineKeyCount->text());
    p.ignoreCase = ChkDelTxtCompare->isChecked();
    p.regex = ChkDelRegex->isChecked();
    p.tabInSet = ChkSpecialChar[0]->isChecked();
    p.spaceInSet = ChkSpecialChar[1]->isChecked();
    return p;
}

QList<StoredValue> DeletePanelWidget::storedValues()
{
    return {storedText(QStringLiteral("txtDelKey"), txtDelKey),
            storedText(QStringLiteral("TxtDelLineKeyCount"), TxtDelLineKeyCount, QStringLiteral("1")),
            storedText(QStringLiteral("txtDelLinesStart"), txtDelLinesStart, QStringLiteral("1")),
            storedText(QStringLiteral("txtDelLinesEnd"), txtDelLinesEnd, QStringLiteral("1")),
            // The key is stored, so is the way it is read.
            storedCheck(QStringLiteral("ChkDelRegex"), ChkDelRegex),
            // "1" range, "2" empty lines, "3" TAB/space lines, anything else the key.
            {QStringLiteral("OptDelLine"), QStringLiteral("1"),
             [this](const QString& mode) {
                 (mode == QLatin1String("1")   ? OptDelLine
                  : mode == QLatin1String("2") ? OptDelEmptyLine
                  : mode == QLatin1String("3") ? OptDelNullLine
                                               : OptDelLineByStr)
                     ->setChecked(true);
             },
             [this] {
                 return QString::fromLatin1(OptDelLine->isChecked()        ? "1"
                                            : OptDelEmptyLine->isChecked() ? "2"
                                            : OptDelNullLine->isChecked()  ? "3"
                                                                           : "0");
             }},
            // "0" when TAB is ticked, then "1" when space is: "", "0", "1" or "01".
            {QStringLiteral("ChkSpecialChar"), QString(),
             [this](const QString& ticks) {
                 if (ticks.contains(QLatin1Char('0')))
                     ChkSpecialChar[0]->setChecked(true);
                 if (ticks.contains(QLatin1Char('1')))
                     ChkSpecialChar[1]->setChecked(true);
             },
             [this] {
                 QString ticks;
                 if (ChkSpecialChar[0]->isChecked())
                     ticks += QLatin1Char('0');
                 if (ChkSpecialChar[1]->isChecked())
                     ticks += QLatin1Char('1');
                 return ticks;
             }}};
}

} // namespace lindquay
