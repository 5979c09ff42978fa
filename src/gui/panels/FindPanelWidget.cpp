#include "gui/panels/FindPanelWidget.h"

#include "gui/Controls.h"
#include "gui/DigitFilter.h"
#include "gui/EntryNames.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lindquay {

FindPanelWidget::FindPanelWidget(QWidget* parent) : CommandPanel(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(label("查找关键字：", "Label12", this));
    txtSearchKey = named(new QLineEdit(this), objectNameOf(Entry::SearchKey));
    r1->addWidget(txtSearchKey, 1);
    r1->addWidget(label("出现", "Label14", this));
    txtSearchCount = named(new QLineEdit(QStringLiteral("1"), this), objectNameOf(Entry::SearchCount));
    txtSearchCount->setFixedWidth(70);
    r1->addWidget(txtSearchCount);
    r1->addWidget(label("次的行", "Label15", this));
    ChkTxtCompare =
        named(new QCheckBox(QStringLiteral("不区分大小写"), this), QStringLiteral("ChkTxtCompare"));
    r1->addWidget(ChkTxtCompare);
    ChkSearchRegex = regexBox(QStringLiteral("ChkSearchRegex"), this);
    r1->addWidget(ChkSearchRegex);
    layout->addLayout(r1);
    layout->addWidget(label("查找结果：", "Label13", this));
    txtSearchResult = named(new QPlainTextEdit(this), objectNameOf(Entry::SearchResult));
    txtSearchResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSearchResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSearchResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(txtSearchResult, 1);

    (new DigitFilter(this))->install(txtSearchCount);
}

QString FindPanelWidget::caption() const
{
    return QStringLiteral("特定行查找");
}

Panel FindPanelWidget::read() const
{
    return FindPanel{utf8(txtSearchKey->text()), utf8(txtSearchCount->text()), ChkTxtCompare->isChecked(),
                     ChkSearchRegex->isChecked()};
}

QList<StoredValue> FindPanelWidget::storedValues()
{
    return {storedText(QStringLiteral("txtSearchKey"), txtSearchKey),
            storedText(QStringLiteral("txtSearchCount"), txtSearchCount, QStringLiteral("1")),
            // The key is stored, so is the way it is read.
            storedCheck(QStringLiteral("ChkSearchRegex"), ChkSearchRegex)};
}

} // namespace lindquay
