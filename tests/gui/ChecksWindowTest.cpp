/*
 * Drives a real MainWindow through the shared table of check cases, one data row for each case.
 * The data slot hands out only an index; the test looks the case up, finds its form and uses the
 * two mappings here to turn entries into line edits and forms into button clicks. It then fills
 * the form's base texts, types the case's text over the tested entry and presses the run button.
 * Afterwards it compares the message, the focused control and the files left on disk. Window
 * controls are found by object name, so a renamed control has to be renamed here as well.
 */
#include "CheckCases.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// The control of each entry, by the object name the window gives it.
const std::map<Entry, QString> kControlOf = {
    {Entry::LinesPerPiece, "txtLines"},
    {Entry::PieceSize, "txtSplitSize"},
    {Entry::PieceCount, "txtSplitParts"},
    {Entry::SplitKey, "txtSplitKey"},
    {Entry::ContextLines, "txtSearchContext"},
    {Entry::TitleLines, "txtHeadLines"},
    {Entry::NameLength, "txtNewName"},
    {Entry::BlankLines, "TxtUniteBlankLines"},
    {Entry::FirstLine, "txtDelLinesStart"},
    {Entry::LastLine, "txtDelLinesEnd"},
    {Entry::DeleteKey, "txtDelKey"},
    {Entry::DeleteKeyCount, "TxtDelLineKeyCount"},
    {Entry::SearchKey, "txtSearchKey"},
    {Entry::SearchCount, "txtSearchCount"},
    {Entry::HeadText, "txtLineHead"},
    {Entry::TailText, "txtLineTail"},
    {Entry::ReplaceKey, "txtReplaceKey"},
    {Entry::ReplaceWith, "txtReplaceWith"},
    {Entry::ReplaceMaxPerLine, "txtReplaceMax"},
    {Entry::SortField, "txtSortField"},
    {Entry::SortSeed, "txtSortSeed"},
    {Entry::DistinctField, "txtDistinctField"},
};

// The command's option button, the buttons of its mode and the boxes it ticks.
struct FormButtons
{
    // The number ends the object name: 3 selects the button "OptCommand3". The test also takes 0
    // to be the split command, which needs an output folder.
    int command;
    QStringList modes;
    // Boxes are set with setChecked(true), not clicked, so one that is already ticked stays
    // ticked. The default lets the forms without boxes leave this member out.
    QStringList ticked = {};
};

FormButtons buttonsOf(CheckForm form)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a form added without its buttons.
    switch (form) {
    case CheckForm::Split:
        return {0, {"OptNewName1"}};
    case CheckForm::SplitSize:
        return {0, {"OptNewName1", "OptSplitBy1"}};
    case CheckForm::SplitParts:
        return {0, {"OptNewName1", "OptSplitBy2"}};
    case CheckForm::SplitKey:
        return {0, {"OptNewName1", "OptSplitBy3"}};
    case CheckForm::Merge:
        return {1, {}};
    case CheckForm::DeleteRange:
        return {2, {"OptDelLine"}};
    case CheckForm::DeleteKey:
        return {2, {"OptDelLineByStr"}};
    case CheckForm::Find:
        return {3, {}};
    case CheckForm::FindContext:
        return {3, {}, {"ChkSearchContext"}};
    case CheckForm::HeadTail:
        return {6, {"OptLineHeader0"}};
    case CheckForm::Replace:
        // Here and below the button number comes from the panel's type, so it follows that panel's
        // index instead of repeating a literal.
        return {static_cast<int>(lindquay::panelIndex<lindquay::ReplacePanel>()), {}};
    case CheckForm::SortField:
        return {static_cast<int>(lindquay::panelIndex<lindquay::SortPanel>()), {}};
    case CheckForm::Shuffle:
        return {static_cast<int>(lindquay::panelIndex<lindquay::SortPanel>()), {"ChkShuffle"}};
    case CheckForm::Distinct:
        return {static_cast<int>(lindquay::panelIndex<lindquay::DistinctPanel>()), {}};
    }
    // Reached only by a value outside the listed forms; it yields command 0 with no modes and no
    // boxes.
    return {};
}

} // namespace

// The cases of tests/support/CheckCases.cpp in the real window: typed into the entry's control, then "处理".
class ChecksWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, so a case starts with its own
    // environment and inherits none from the row before.
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void checksGiveTheirMessageAndFocus_data();
    void checksGiveTheirMessageAndFocus();

private:
    std::unique_ptr<TestEnvironment> env_;
};

void ChecksWindowTest::checksGiveTheirMessageAndFocus_data()
{
    // An index is enough to find the case again, and it spares CheckCase from having to be a type
    // QVariant can carry.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < checkCases().size(); ++i)
        QTest::newRow(checkCases()[i].name) << static_cast<int>(i);
}

void ChecksWindowTest::checksGiveTheirMessageAndFocus()
{
    QFETCH(int, index);
    const CheckCase& c = checkCases().at(static_cast<std::size_t>(index));
    const CheckForm form = formOf(c.entry);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    writeFile(input, QByteArray::fromStdString(kCheckFile));

    FakeDialogs dialogs;
    MainWindow w(dialogs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({input});
    const auto control = [&w](Entry entry) {
        auto* box = w.findChild<QLineEdit*>(kControlOf.at(entry));
        // A missing control ends the run here: QVERIFY returns without a value and so can't be
        // used in a lambda that returns a pointer.
        if (!box)
            qFatal("no control %s", qPrintable(kControlOf.at(entry)));
        return box;
    };
    const FormButtons buttons = buttonsOf(form);
    w.findChild<QRadioButton*>(QStringLiteral("OptCommand%1").arg(buttons.command))->click();
    for (const QString& mode : buttons.modes)
        w.findChild<QAbstractButton*>(mode)->click();
    for (const QString& name : buttons.ticked)
        w.findChild<QCheckBox*>(name)->setChecked(true);
    const bool split = buttons.command == 0;
    if (split)
        w.findChild<QLineEdit*>(QStringLiteral("txtSplitOutDir"))
            ->setText(dir.filePath(QStringLiteral("out")));
    if (form == CheckForm::Merge)
        w.findChild<QLineEdit*>(QStringLiteral("txtUniteFile"))
            ->setText(dir.filePath(QStringLiteral("all.txt")));
    // The base texts go in first, so the entry under test is the last one changed and its text
    // wins even where the form gives it a base text.
    for (const auto& [entry, text] : baseTexts(form))
        control(entry)->setText(QString::fromStdString(text));

    QLineEdit* box = control(c.entry);
    const QString text = QString::fromStdString(c.text);
    box->setFocus();
    // Focus arrives only once the window is active, which can be later than the call, hence the
    // retrying check.
    QTRY_VERIFY(box->hasFocus());
    // Clears whatever the base texts left, so that the typed text stands alone.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    // A number box takes only digits from the keyboard; other text reaches it as restored settings do.
    if (box->text() != text)
        box->setText(text);
    QCOMPARE(box->text(), text);
    auto* run = w.findChild<QPushButton*>(QStringLiteral("CmdDo"));
    // Moves focus off the tested entry. click() doesn't move it either, so focus found on an entry
    // afterwards was put there by the run.
    w.findChild<QPushButton*>(QStringLiteral("CmdFile0"))->setFocus();
    run->click();
    QVERIFY(waitForJob(w));

    if (c.message.empty()) {
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("处理完成！")});
    } else {
        // A refused run shows one warning and stops before any writing: the input keeps its bytes,
        // and neither the output folder nor the merged file comes into being.
        QCOMPARE(dialogs.messages(), QStringList{QString::fromStdString(c.message)});
        QCOMPARE(dialogs.shown.value(0).icon, QMessageBox::Warning);
        QCOMPARE(readFile(input), QByteArray::fromStdString(kCheckFile));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("all.txt"))));
    }
    QVERIFY(run->isEnabled());
    const QString focused = w.focusWidget() ? w.focusWidget()->objectName() : QString();
    // A case that names no control still demands something: focus must not have gone to the tested
    // entry.
    if (c.focus)
        QCOMPARE(focused, kControlOf.at(*c.focus));
    else
        QVERIFY2(focused != kControlOf.at(c.entry), qPrintable(focused));
    // Some cases expect the window to rewrite the entry, so the text is read again after the run.
    if (c.shownAfter)
        QCOMPARE(box->text(), QString::fromStdString(*c.shownAfter));
}

QTEST_MAIN(ChecksWindowTest)
#include "ChecksWindowTest.moc"
