// The Replace text and Convert panels in the real window: their entries reach the job, their checks show
// their messages and move the caret, "检测" lists the forms without changing a file, and their values are
// kept between runs.
#include "WindowTestSupport.h"

#include "gui/panels/CommandPanels.h"
#include "textio/TextCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// The same number picks the OptCommand radio button and the page of the panel stack, both of which
// take an int, hence the cast.
const int kReplace = static_cast<int>(panelIndex<ReplacePanel>());
const int kConvert = static_cast<int>(panelIndex<ConvertPanel>());

} // namespace

// QtTest calls init() before and cleanup() after each test function and each data row, so a
// replace row never sees the settings or messages of the row before it. The windows are locals of
// the tests and are gone by the time cleanup() drops the dialogs they were given by reference.
class ReplaceConvertWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The settings a window reads while it is built come from this environment, so it has to
        // stand before a test makes its first window.
        env_ = std::make_unique<TestEnvironment>();
        dialogs_ = std::make_unique<FakeDialogs>();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init().
        dialogs_.reset();
        env_.reset();
    }

    void bothCommandsFollowTheSevenInTheColumn();
    void replaceTakesEveryEntryOfItsPanel_data();
    void replaceTakesEveryEntryOfItsPanel();
    void replaceChecksMoveTheCaretToTheEntryAtFault_data();
    void replaceChecksMoveTheCaretToTheEntryAtFault();
    void detectListsTheFormsAndConvertWritesTheTarget();
    void panelValuesAreKeptBetweenRuns();

private:
    std::unique_ptr<TestEnvironment> env_;
    // Handed to each MainWindow as a reference; it must outlive the windows of the test.
    std::unique_ptr<FakeDialogs> dialogs_;
};

// Pins the two panels to places 7 and 8, then checks that choosing one brings its page and title
// forward, and that the replacement's tooltip follows the regex box.
void ReplaceConvertWindowTest::bothCommandsFollowTheSevenInTheColumn()
{
    MainWindow w(*dialogs_);
    // The seven older commands hold 0 to 6. The chosen command is stored by its number, so a panel
    // put in before these would change what an already stored number means.
    QCOMPARE(kReplace, 7);
    QCOMPARE(kConvert, 8);
    QCOMPARE(control<QRadioButton>(w, "OptCommand", kReplace)->text(), QStringLiteral("文本替换"));
    QCOMPARE(control<QRadioButton>(w, "OptCommand", kConvert)->text(), QStringLiteral("编码转换"));
    // click() sends the signals a user's click would, so the page and the title change through the
    // window's own connections.
    control<QRadioButton>(w, "OptCommand", kConvert)->click();
    QCOMPARE(panelStack(w)->currentIndex(), kConvert);
    QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("编码转换"));
    QStringList targets;
    auto* to = control<QComboBox>(w, "CmbConvertTo");
    for (int i = 0; i < to->count(); ++i)
        targets << to->itemText(i);
    // The whole list is compared in order because the choice is stored as an index: 2 has to stay
    // GB18030 and 3 UTF-16LE with BOM, as the tests below rely on.
    QCOMPARE(targets, (QStringList{"UTF-8", "UTF-8 带 BOM", "GB18030", "UTF-16LE 带 BOM", "UTF-16BE 带 BOM",
                                   "保持原编码"}));
    // The replacement's tooltip says what "$" and "\" mean in the mode ticked.
    auto* with = control<QLineEdit>(w, "txtReplaceWith");
    // ChkReplaceRegex is still unticked here, so the text is that of plain mode, where "$" stands
    // for itself.
    QVERIFY(with->toolTip().contains(QStringLiteral("$ 和反斜杠 \\ 都是普通字符")));
    control<QCheckBox>(w, "ChkReplaceRegex")->setChecked(true);
    // Ticking the box is enough to change the tooltip; nothing else is touched between the two
    // checks. The backslash stays an ordinary character in both modes.
    QVERIFY(with->toolTip().contains(QStringLiteral("${name}")));
    QVERIFY(with->toolTip().contains(QStringLiteral("反斜杠 \\ 是普通字符")));
}

// The values of a row have to follow the columns in order and type, and the column names have to
// equal the variables that QFETCH declares in the test.
void ReplaceConvertWindowTest::replaceTakesEveryEntryOfItsPanel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("with");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("wholeWord");
    // Text rather than a number, since it is typed into txtReplaceMax; an empty value sets no
    // limit, as the rows with 3 replacements show.
    QTest::addColumn<QString>("most");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("summary");
    // Must equal the bytes the test writes to in.txt, because the row without a match expects the
    // file back unchanged.
    const QByteArray original = "Foo foo food\r\n调用foo函数\r\nnone\r\n";
    QTest::newRow("plain") << "foo"
                           << "bar" << false << false << false << ""
                           << QByteArray("Foo bar bard\r\n调用bar函数\r\nnone\r\n") << "修改 2 行，替换 3 处";
    // "Foo" and "foo" match without case, "food" is no whole word because of its "d". The "foo"
    // between Chinese characters does count as a word, which gives 3 in 2 lines.
    QTest::newRow("ignoring case, whole words")
        << "FOO"
        << "x" << true << false << true << "" << QByteArray("x x food\r\n调用x函数\r\nnone\r\n")
        << "修改 2 行，替换 3 处";
    QTest::newRow("pattern with a group, one a line")
        << "(f)o+"
        << "<$1>" << false << true << false << "1" << QByteArray("Foo <f> food\r\n调用<f>函数\r\nnone\r\n")
        << "修改 2 行，替换 2 处";
    // The completion message is the same as for the other rows; only the report line tells that
    // nothing changed.
    QTest::newRow("no match anywhere") << "zzz"
                                       << "x" << false << false << false << "" << original << "无变化";
}

// Fills the panel from one row, runs the job on a real file and compares the file's bytes, the
// message and the report line.
void ReplaceConvertWindowTest::replaceTakesEveryEntryOfItsPanel()
{
    QFETCH(QString, key);
    QFETCH(QString, with);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, regex);
    QFETCH(bool, wholeWord);
    QFETCH(QString, most);
    QFETCH(QByteArray, expected);
    QFETCH(QString, summary);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.txt"));
    // Written with CR LF and a last line that matches in no row, so a job that altered line
    // endings or untouched lines would show in the byte comparison.
    writeFile(file, "Foo foo food\r\n调用foo函数\r\nnone\r\n");
    MainWindow w(*dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({file});
    control<QRadioButton>(w, "OptCommand", kReplace)->click();
    control<QLineEdit>(w, "txtReplaceKey")->setText(key);
    control<QLineEdit>(w, "txtReplaceWith")->setText(with);
    control<QCheckBox>(w, "ChkReplaceCase")->setChecked(ignoreCase);
    control<QCheckBox>(w, "ChkReplaceRegex")->setChecked(regex);
    control<QCheckBox>(w, "ChkReplaceWord")->setChecked(wholeWord);
    control<QLineEdit>(w, "txtReplaceMax")->setText(most);
    control<QPushButton>(w, "CmdDo")->click();
    // The click on CmdDo does not promise a finished job; the file and the messages may be looked
    // at only after this wait.
    QVERIFY(waitForJob(w));
    QCOMPARE(dialogs_->messages(), QStringList{QStringLiteral("处理完成！")});
    QCOMPARE(readFile(file), expected);
    // contains(), because the report line holds more than the counts; the second argument prints
    // the whole line on failure.
    QVERIFY2(control<QLabel>(w, "lblJobReport")->text().contains(summary),
             qPrintable(control<QLabel>(w, "lblJobReport")->text()));
}

// Each row pairs a faulty entry with its exact message and the box that must get the caret.
void ReplaceConvertWindowTest::replaceChecksMoveTheCaretToTheEntryAtFault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // The pattern has two characters; the message names the third place, just past the end, where
    // the closing bracket is missed.
    QTest::newRow("bad pattern") << "(a"
                                 << "x"
                                 << "正则表达式有误（第 3 个字符）：缺少右括号“)”"
                                 << "txtReplaceKey";
    // The pattern itself is sound and has one group, so the fault lies in "$3" and the caret
    // belongs in the replacement box, not in the key box.
    QTest::newRow("group the pattern lacks") << "(a)"
                                             << "$3"
                                             << "“替换为”引用了分组 $3，但正则表达式只有 1 个分组"
                                             << "txtReplaceWith";
}

void ReplaceConvertWindowTest::replaceChecksMoveTheCaretToTheEntryAtFault()
{
    QFETCH(QString, key);
    QFETCH(QString, with);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.txt"));
    // Both patterns have text to match here, so an unchanged file at the end shows that the check
    // came before any writing.
    writeFile(file, "aaa\n");
    MainWindow w(*dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({file});
    control<QRadioButton>(w, "OptCommand", kReplace)->click();
    control<QLineEdit>(w, "txtReplaceKey")->setText(key);
    control<QLineEdit>(w, "txtReplaceWith")->setText(with);
    // Both faults exist only in regex mode: in plain mode "(" and "$" are ordinary characters.
    control<QCheckBox>(w, "ChkReplaceRegex")->setChecked(true);
    // Parks the focus on a button first; otherwise the box expected to get the caret could already
    // have it and the check would prove nothing.
    control<QPushButton>(w, "CmdFile0")->setFocus();
    control<QPushButton>(w, "CmdDo")->click();
    QVERIFY(waitForJob(w));
    QCOMPARE(dialogs_->messages(), QStringList{message});
    // Retried for a while, since the focus may arrive only after further events are handled.
    QTRY_VERIFY(control<QLineEdit>(w, focus)->hasFocus());
    QCOMPARE(readFile(file), QByteArray("aaa\n"));
}

// Runs two jobs in one window on the same two files: detection, which must leave the bytes alone,
// and then the conversion.
void ReplaceConvertWindowTest::detectListsTheFormsAndConvertWritesTheTarget()
{
    QTemporaryDir dir;
    const QString gbk = dir.filePath(QStringLiteral("gbk.txt"));
    const QString utf8 = dir.filePath(QStringLiteral("utf8.txt"));
    // Kept in a variable because it is needed twice, to write the file and to prove after
    // detection that it is still the same.
    const std::string gbBytes = TextCodec("GB18030").fromUtf8("中文第一行\r\n第二行\r\n");
    writeFile(gbk, QByteArray::fromStdString(gbBytes));
    // Pure ASCII, which the list below reports as UTF-8 without BOM.
    writeFile(utf8, "plain\n");
    MainWindow w(*dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({gbk, utf8});
    control<QRadioButton>(w, "OptCommand", kConvert)->click();
    control<QPushButton>(w, "CmdConvertDetect")->click();
    QVERIFY(waitForJob(w));
    const QStringList listed = control<QPlainTextEdit>(w, "txtConvertResult")
                                   ->toPlainText()
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Has to come before listed[0] and listed[1]: on a mismatch QCOMPARE leaves the function, so
    // the indexing never runs on a shorter list.
    QCOMPARE(listed.size(), 2);
    // Only the beginning is fixed for the GB18030 file, while the UTF-8 line after it must match
    // to its end.
    QVERIFY2(listed[0].startsWith(gbk + QStringLiteral("：GB18030，无 BOM，CR LF，无外来字节")),
             qPrintable(listed[0]));
    QCOMPARE(listed[1], utf8 + QStringLiteral("：UTF-8，无 BOM，LF，无外来字节"));
    QCOMPARE(readFile(gbk), QByteArray::fromStdString(gbBytes));

    control<QComboBox>(w, "CmbConvertTo")->setCurrentIndex(3);     // UTF-16LE 带 BOM
    control<QComboBox>(w, "CmbConvertEnding")->setCurrentIndex(2); // LF
    control<QPushButton>(w, "CmdDo")->click();
    QVERIFY(waitForJob(w));
    // last(), because the detection ran earlier with the same dialogs.
    QCOMPARE(dialogs_->messages().last(), QStringLiteral("处理完成！"));
    // The file had CR LF; the ending chosen above turns each pair into a single LF.
    const QString text = QStringLiteral("中文第一行\n第二行\n");
    QByteArray le("\xFF\xFE", 2);
    // Builds the expected bytes by hand, low byte first, instead of asking the codec under test: 中
    // is U+4E2D and becomes 2D 4E, the line feed becomes 0A 00.
    for (const QChar c : text) {
        le.append(static_cast<char>(c.unicode() & 0xFF));
        le.append(static_cast<char>(c.unicode() >> 8));
    }
    QCOMPARE(readFile(gbk), le);
}

// Fills both panels in one window, closes it, and checks the stored values, a second window's
// controls and what the Convert panel reads from them.
void ReplaceConvertWindowTest::panelValuesAreKeptBetweenRuns()
{
    {
        MainWindow w(*dialogs_);
        // The spaces at both ends are deliberate: they are part of a key and must survive the
        // settings file.
        control<QLineEdit>(w, "txtReplaceKey")->setText(QStringLiteral(" 旧 名 "));
        control<QLineEdit>(w, "txtReplaceWith")->setText(QStringLiteral("$1 新"));
        control<QCheckBox>(w, "ChkReplaceCase")->setChecked(true);
        control<QCheckBox>(w, "ChkReplaceRegex")->setChecked(true);
        control<QCheckBox>(w, "ChkReplaceWord")->setChecked(true);
        control<QLineEdit>(w, "txtReplaceMax")->setText(QStringLiteral("3"));
        control<QComboBox>(w, "CmbConvertTo")->setCurrentIndex(2);
        control<QComboBox>(w, "CmbConvertEnding")->setCurrentIndex(1);
        control<QCheckBox>(w, "ChkConvertInvalid")->setChecked(true);
        w.close();
    }
    // Taken after the first window was closed and destroyed, so it shows what closing stored.
    const auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Controls/txtReplaceKey")).toString(), QStringLiteral(" 旧 名 "));
    // A list is stored as the index in text form, not as its caption.
    QCOMPARE(s->value(QStringLiteral("Controls/CmbConvertTo")).toString(), QStringLiteral("2"));
    MainWindow w(*dialogs_);
    QCOMPARE(control<QLineEdit>(w, "txtReplaceKey")->text(), QStringLiteral(" 旧 名 "));
    QCOMPARE(control<QLineEdit>(w, "txtReplaceWith")->text(), QStringLiteral("$1 新"));
    QVERIFY(control<QCheckBox>(w, "ChkReplaceCase")->isChecked());
    QVERIFY(control<QCheckBox>(w, "ChkReplaceRegex")->isChecked());
    QVERIFY(control<QCheckBox>(w, "ChkReplaceWord")->isChecked());
    QCOMPARE(control<QLineEdit>(w, "txtReplaceMax")->text(), QStringLiteral("3"));
    QCOMPARE(control<QComboBox>(w, "CmbConvertTo")->currentIndex(), 2);
    QCOMPARE(control<QComboBox>(w, "CmbConvertEnding")->currentIndex(), 1);
    QVERIFY(control<QCheckBox>(w, "ChkConvertInvalid")->isChecked());
    // The static_cast has no check of its own; it relies on the pages of the stack being
    // CommandPanel objects.
    const auto* panel = static_cast<const CommandPanel*>(panelStack(w)->widget(kConvert));
    const Panel read = panel->read();
    // std::get throws when the variant holds another panel, so this also proves that the page at
    // kConvert reads as Convert.
    const auto& convert = std::get<ConvertPanel>(read);
    // Index 2 of the list must map to Gb18030 and index 1 of the endings to CrLf. The casts to int
    // make a mismatch print as numbers.
    QCOMPARE(static_cast<int>(convert.target), static_cast<int>(ConvertPanel::Target::Gb18030));
    QCOMPARE(static_cast<int>(convert.lineEnding), static_cast<int>(ConvertPanel::Ending::CrLf));
    QVERIFY(convert.replaceInvalid);
    // Detection belongs to its own button; a plain read of the panel asks for a conversion.
    QVERIFY(!convert.detectOnly);
}

QTEST_MAIN(ReplaceConvertWindowTest)
#include "ReplaceConvertWindowTest.moc"
