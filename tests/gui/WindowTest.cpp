/*
 * Checks the main window without running jobs: the controls' captions and defaults, which of them
 * are enabled, what the digit boxes accept, the menus and dialogs, and above all what is stored
 * between runs. A typical test changes controls in one window, closes it so that the settings are
 * written, reads the keys through the environment, and builds a second window that must show the
 * same values. Others put a value into the settings first and see what a new window makes of it.
 * The key lists at the top are shared by the tests that compare the complete set of stored keys,
 * so an entry that gets a new key has to be added there too.
 */
#include "WindowTestSupport.h"

#include "gui/EntryNames.h"
#include "gui/FileListBox.h"
#include "gui/FileListFrame.h"
#include "job/DataFolder.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <variant>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// The keys of the panels that came after the previous release: Replace text and Convert.
const QStringList kReplaceAndConvertKeys = {
    "Controls/txtReplaceKey",   "Controls/txtReplaceWith",   "Controls/ChkReplaceCase",
    "Controls/ChkReplaceRegex", "Controls/ChkReplaceWord",   "Controls/txtReplaceMax",
    "Controls/CmbConvertTo",    "Controls/CmbConvertEnding", "Controls/ChkConvertInvalid"};

// The boxes added to existing panels since the previous release; each one starts unticked.
const QStringList kAddedBoxKeys = {
    "Controls/ChkDelKeepMatching", "Controls/ChkTrimStart",       "Controls/ChkTrimEnd",
    "Controls/ChkUniteFileName",   "Controls/ChkSearchFilesOnly", "Controls/ChkSearchCountLines",
    "Controls/ChkSearchContext",   "Controls/ChkSplitRegex",      "Controls/ChkReverseFile",
    "Controls/ChkShuffle",         "Controls/ChkUniqueOnly",      "Controls/ChkDistinctCount",
    "Controls/ChkDistinctSpace"};

// The other entries added to existing panels since then, with what a first start shows in them: Split cuts
// every N lines, sizes are in KB, Find shows 2 lines around a line found when asked to.
const QMap<QString, QString> kAddedEntryKeys = {
    {"Controls/OptSplitBy", "0"},   {"Controls/txtSplitSize", ""}, {"Controls/CmbSplitSizeUnit", "0"},
    {"Controls/txtSplitParts", ""}, {"Controls/txtSplitKey", ""},  {"Controls/txtSearchContext", "2"}};
// The field rows of Sort lines and Remove duplicates, and the shuffle's seed: none of them had a key before.
const QStringList kAddedFieldKeys = {"Controls/txtSortField",        "Controls/CmbSortSeparator",
                                     "Controls/txtSortSeparator",    "Controls/txtSortSeed",
                                     "Controls/txtDistinctField",    "Controls/CmbDistinctSeparator",
                                     "Controls/txtDistinctSeparator"};

} // namespace

// Tests with rows have a partner ending in _data, which QtTest finds by that name and runs first.
// init() and cleanup() surround every row, so each one starts without stored settings.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartShowsTheSplitPanelAndTheDefaults();
    void controlsCarryTheirCaptions_data();
    void controlsCarryTheirCaptions();
    void switchingPanelsKeepsTheirEntries();
    void lineHeaderOptionsEnableTheirControls();
    void newNameOptionsEnableTheBoxAndMoveTheCaret();
    void digitBoxesTakeOnlyDigitsAndBackspace_data();
    void digitBoxesTakeOnlyDigitsAndBackspace();
    void otherBoxesTakeAnyText();
    void settingsComeBackExactly();
    void specialCharacterTicksAreStoredAsDigits_data();
    void specialCharacterTicksAreStoredAsDigits();
    void unreadableSettingsFallBackToDefaults_data();
    void unreadableSettingsFallBackToDefaults();
    void optionsMenuIsRememberedInItsOwnSection();
    void optionsStoredByEarlierVersionsKeepTheirMeaning_data();
    void optionsStoredByEarlierVersionsKeepTheirMeaning();
    void outputFolderPickerFillsOrEmptiesItsBox();
    void saveDialogFillsOrEmptiesItsBox();
    void menusAndAboutBox();
    void exitStoresTheSettings();
    void everyEntryNamesOneControlOfItsPanel();
    void eachPanelReadsItsOwnCommand();
    void closingWritesEveryStoredKeyOnce();
    void settingsOfThePreviousReleaseAreShownAndKept();
    void sortAndDedupeOptionsAreRememberedUnderTheirOwnKeys();
    void addedCheckBoxesAreStoredAndRestored_data();
    void addedCheckBoxesAreStoredAndRestored();
    void addedEntriesAreStoredAndRestored();
    void fieldRowsAndSeedAreReadStoredAndRestored_data();
    void fieldRowsAndSeedAreReadStoredAndRestored();

private:
    std::unique_ptr<TestEnvironment> env_;
    // One object reused by assignment in init(), which empties its queues and records. Windows
    // hold on to it, and as locals of the tests they are gone before the next assignment.
    FakeDialogs dialogs_;
};

// The environment comes first, since windows and settings objects of the test refer to the folders
// it sets up.
void WindowTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    dialogs_ = FakeDialogs();
}

void WindowTest::cleanup()
{
    env_.reset();
}

// Nothing is stored at this point, so what the window shows are the built-in defaults;
// closingWritesEveryStoredKeyOnce() checks that the same defaults get written.
void WindowTest::firstStartShowsTheSplitPanelAndTheDefaults()
{
    MainWindow w(dialogs_);
    QVERIFY(control<QRadioButton>(w, "OptCommand", 0)->isChecked());
    // "fraCommand" with a number is a panel in the stack; without one it is the group box around
    // the stack, whose title names the command.
    QCOMPARE(panelStack(w)->currentWidget(), control<CommandPanel>(w, "fraCommand", 0));
    QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("文本文件拆分"));
    // Option 1 takes the name from the first line's leading characters, so the box for their
    // number must be open for input.
    QVERIFY(control<QRadioButton>(w, "OptNewName", 1)->isChecked());
    QVERIFY(control<QLineEdit>(w, "txtNewName")->isEnabled());
    // Option 1 numbers the lines: the separator list and the title box belong to it, the custom
    // text to option 0. The line tail is independent of this choice.
    QVERIFY(control<QRadioButton>(w, "OptLineHeader", 1)->isChecked());
    QVERIFY(!control<QLineEdit>(w, "txtLineHead")->isEnabled());
    QVERIFY(control<QComboBox>(w, "CmbLineHeader")->isEnabled());
    QVERIFY(control<QCheckBox>(w, "ChkHeaderName")->isEnabled());
    QVERIFY(control<QLineEdit>(w, "txtLineTail")->isEnabled());

    QCOMPARE(control<QLineEdit>(w, "txtLines")->text(), QString());
    QCOMPARE(control<QLineEdit>(w, "txtHeadLines")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLineEdit>(w, "TxtUniteBlankLines")->text(), QStringLiteral("0"));
    // These four count from 1, unlike the heading lines and blank lines above, where 0 means none.
    for (QLineEdit* one :
         {control<QLineEdit>(w, "txtDelLinesStart"), control<QLineEdit>(w, "txtDelLinesEnd"),
          control<QLineEdit>(w, "TxtDelLineKeyCount"), control<QLineEdit>(w, "txtSearchCount")})
        QCOMPARE(one->text(), QStringLiteral("1"));
    for (QLineEdit* empty : {control<QLineEdit>(w, "txtDelKey"), control<QLineEdit>(w, "txtSearchKey"),
                             control<QLineEdit>(w, "txtLineHead"), control<QLineEdit>(w, "txtLineTail"),
                             control<QLineEdit>(w, "txtNewName"), control<QLineEdit>(w, "txtSplitOutDir"),
                             control<QLineEdit>(w, "txtUniteFile")})
        QCOMPARE(empty->text(), QString());
    QCOMPARE(control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText(), QString());
    QCOMPARE(control<QComboBox>(w, "CmbLineHeader")->currentIndex(), 0);
    QCOMPARE(control<QComboBox>(w, "CmbLineHeader")->currentText(), QStringLiteral("TAB键"));
    QVERIFY(!control<QCheckBox>(w, "ChkHeaderName")->isChecked());
    QVERIFY(control<QRadioButton>(w, "OptDelLine")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkSpecialChar", 0)->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkSpecialChar", 1)->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDelTxtCompare")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkTxtCompare")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDelRegex")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDelKeepMatching")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkTrimStart")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkTrimEnd")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkSearchRegex")->isChecked());
    QVERIFY(control<QRadioButton>(w, "OptOrder", 0)->isChecked());
    QCOMPARE(control<QComboBox>(w, "CmbSortBy")->currentText(), QStringLiteral("按字节"));
    QVERIFY(!control<QCheckBox>(w, "ChkKeepOrder")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDistinctCase")->isChecked());
    // isHidden() rather than isVisible(): the window is never shown in this test, so isVisible()
    // would be false for every control.
    QVERIFY(!control<QLabel>(w, "Label16")->isHidden());
    QCOMPARE(control<QLabel>(w, "lblDistinct")->text(), QStringLiteral("滤除同一文件中的重复行..."));
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
    QCOMPARE(w.encoding(), QStringLiteral("auto"));
    // An empty optional stands for keeping each file's own line ending.
    QCOMPARE(w.lineEnding(), std::optional<LineEnding>());
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
    QVERIFY(control<QProgressBar>(w, "jobProgress")->isHidden());
}

// One row for each caption, so a wrong text is reported under the control's name and the remaining
// rows still run.
void WindowTest::controlsCarryTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Object names are written out with their number, as in OptCommand0, because the test looks
    // them up directly instead of through control().
    const char* rows[][2] = {
        {"OptCommand0", "文本文件拆分"},
        {"OptCommand1", "文本文件合并"},
        {"OptCommand2", "特定行删除"},
        {"OptCommand3", "特定行查找"},
        {"OptCommand4", "删除重复行"},
        {"OptCommand5", "文本行排序"},
        {"OptCommand6", "设置行首行尾"},
        {"FrameTop", "待处理文件"},
        {"CmdFile0", "添加文件"},
        {"CmdFile1", "添加目录"},
        {"CmdFile2", "移除文件"},
        {"Command2", "清空列表"},
        {"CmdDo", "处理"},
        {"Label2", "每"},
        {"Label5", "行拆分为一个文件"},
        {"Label3", "前"},
        {"Label4", "作为标题行（在拆分结果文件中存在）"},
        {"Label1", "拆分后的新文件输入目录："},
        {"CmdSplitOutDir", "..."},
        {"Label23", "新文件命名规则："},
        {"OptNewName0", "源文件名加数字序号"},
        {"OptNewName1", "提取新文件首行前"},
        {"Label24", "字符作为文件名"},
        {"Label9", "将上面的文件合并到新文件："},
        {"CmdUniteOutFile", "..."},
        {"Label10", "文件之间插入"},
        {"Label11", "条空行"},
        {"OptDelLine", "删除第"},
        {"Label7", "行至第"},
        {"Label8", "行"},
        {"OptDelLineByStr", "删除含关键字："},
        {"Label18", "出现"},
        {"Label17", "次的行"},
        {"ChkDelTxtCompare", "不区分大小写"},
        {"ChkDelRegex", "正则表达式"},
        {"ChkDelKeepMatching", "保留匹配行"},
        {"ChkTrimStart", "删除行首空白"},
        {"ChkTrimEnd", "删除行尾空白"},
        {"ChkUniteFileName", "插入文件名作为标题（==> 文件名 <==）"},
        {"ChkSearchFilesOnly", "只列出文件名"},
        {"ChkSearchCountLines", "只统计行数"},
        {"ChkSearchContext", "显示上下文"},
        {"OptSplitBy0", "按行数："},
        {"OptSplitBy1", "按大小："},
        {"OptSplitBy2", "平均拆分为"},
        {"OptSplitBy3", "按匹配行："},
        {"OptDelEmptyLine", "删除不含任何字符的空行"},
        {"OptDelNullLine", "删除只含有以下特列字符的行："},
        {"ChkSpecialChar0", "TAB键符"},
        {"ChkSpecialChar1", "空格字符"},
        {"Label12", "查找关键字："},
        {"Label14", "出现"},
        {"Label15", "次的行"},
        {"ChkTxtCompare", "不区分大小写"},
        {"ChkSearchRegex", "正则表达式"},
        {"Label13", "查找结果："},
        {"lblDistinct", "滤除同一文件中的重复行..."},
        {"Label16", "请注意：去重操作会对文件中的行重新排序输出！"},
        {"Label19", "文件中的文本行排序："},
        {"OptOrder0", "按字母升序"},
        {"OptOrder1", "按字母降序"},
        {"Label6", "行首："},
        {"OptLineHeader0", "自定义："},
        {"OptLineHeader1", "数字行号加"},
        {"ChkHeaderName", "首行标题"},
        {"Label20", "行尾："},
        {"Label22", "自定义："},
        {"Label21", "说明：将文件中的所有行设置为统一的开头或结尾"},
    };
    // The names are plain ASCII, the captions UTF-8 from this source, hence the two conversions.
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromUtf8(row[1]);
}

// Searches the whole window for the object name and asks whether one of the widgets found shows
// the caption.
void WindowTest::controlsCarryTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    MainWindow w(dialogs_);
    // findChildren() instead of findChild(), which would return just the first of several widgets
    // sharing a name.
    const QList<QWidget*> found = w.findChildren<QWidget*>(name);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    // Labels with the same name live on different panels; one of them carries the caption.
    QStringList texts;
    // Push buttons, check boxes and radio buttons all come under QAbstractButton. Widgets of other
    // kinds have no caption to compare and are passed over.
    for (QWidget* widget : found) {
        if (auto* b = qobject_cast<QAbstractButton*>(widget))
            texts << b->text();
        else if (auto* l = qobject_cast<QLabel*>(widget))
            texts << l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(widget))
            texts << g->title();
    }
    // On failure the texts that were found are printed, separated by "|".
    QVERIFY2(texts.contains(caption), qPrintable(texts.join(QLatin1Char('|'))));
}

// The pages stay alive while another is in front, so neither typed entries nor results may be lost
// by going back and forth.
void WindowTest::switchingPanelsKeepsTheirEntries()
{
    MainWindow w(dialogs_);
    // Typed on the Split page, which is in front at first, and looked at again after a visit to
    // Find.
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("25"));
    control<QRadioButton>(w, "OptCommand", 3)->click();
    QCOMPARE(panelStack(w)->currentWidget(), control<CommandPanel>(w, "fraCommand", 3));
    QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("特定行查找"));
    // Put in by hand in place of a search, since only its survival matters here.
    control<QPlainTextEdit>(w, "txtSearchResult")->setPlainText(QStringLiteral("文件：/a.txt 第1行找到：x"));
    control<QRadioButton>(w, "OptCommand", 0)->click();
    QCOMPARE(panelStack(w)->currentWidget(), control<CommandPanel>(w, "fraCommand", 0));
    QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("文本文件拆分"));
    QCOMPARE(control<QLineEdit>(w, "txtLines")->text(), QStringLiteral("25"));
    QCOMPARE(control<QPlainTextEdit>(w, "txtSearchResult")->toPlainText(),
             QStringLiteral("文件：/a.txt 第1行找到：x"));
    // Goes through the first seven commands; page number, button number and title have to agree
    // for each. Replace and Convert have a test of their own elsewhere.
    for (int i = 0; i < 7; ++i) {
        control<QRadioButton>(w, "OptCommand", i)->click();
        QCOMPARE(panelStack(w)->currentIndex(), i);
        QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(),
                 control<QRadioButton>(w, "OptCommand", i)->text());
    }
}

// Switches the line head option both ways, because a first start already shows option 1 and would
// hide a missing connection.
void WindowTest::lineHeaderOptionsEnableTheirControls()
{
    MainWindow w(dialogs_);
    control<QRadioButton>(w, "OptLineHeader", 0)->click();
    QVERIFY(control<QLineEdit>(w, "txtLineHead")->isEnabled());
    QVERIFY(!control<QComboBox>(w, "CmbLineHeader")->isEnabled());
    QVERIFY(!control<QCheckBox>(w, "ChkHeaderName")->isEnabled());
    // The tail can be set along with either kind of head, so it stays enabled throughout.
    QVERIFY(control<QLineEdit>(w, "txtLineTail")->isEnabled());
    control<QRadioButton>(w, "OptLineHeader", 1)->click();
    QVERIFY(!control<QLineEdit>(w, "txtLineHead")->isEnabled());
    QVERIFY(control<QComboBox>(w, "CmbLineHeader")->isEnabled());
    QVERIFY(control<QCheckBox>(w, "ChkHeaderName")->isEnabled());
    QVERIFY(control<QLineEdit>(w, "txtLineTail")->isEnabled());
}

// Checks two things about the naming options: the box for the number of characters follows the
// choice, and picking that option by hand puts the caret into it.
void WindowTest::newNameOptionsEnableTheBoxAndMoveTheCaret()
{
    // Restoring numbered naming and then switching back does not move the caret while the window is created.
    env_->settings()->setValue(QStringLiteral("Controls/OptNewName"), QStringLiteral("0"));
    MainWindow w(dialogs_);
    QVERIFY(control<QRadioButton>(w, "OptNewName", 0)->isChecked());
    QVERIFY(!control<QLineEdit>(w, "txtNewName")->isEnabled());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Puts the focus elsewhere, so that the check after the click can succeed only if the click
    // moved it.
    control<QLineEdit>(w, "txtLines")->setFocus();
    control<QLineEdit>(w, "txtNewName")->setText(QStringLiteral("12"));
    control<QRadioButton>(w, "OptNewName", 1)->click();
    QVERIFY(control<QLineEdit>(w, "txtNewName")->isEnabled());
    // focusWidget() of the window names its focused child even when the desktop has not made the
    // window active, which suits a wait for exposure only.
    QCOMPARE(w.focusWidget(), control<QLineEdit>(w, "txtNewName"));
    control<QRadioButton>(w, "OptNewName", 0)->click();
    QVERIFY(!control<QLineEdit>(w, "txtNewName")->isEnabled());
    // Disabling the box keeps its text, so a number typed once is still there when the option is
    // chosen again.
    QCOMPARE(control<QLineEdit>(w, "txtNewName")->text(), QStringLiteral("12"));
}

void WindowTest::digitBoxesTakeOnlyDigitsAndBackspace_data()
{
    QTest::addColumn<QString>("box");
    // TxtDelLineKeyCount is left out on purpose: it looks like a number box but takes any text, as
    // otherBoxesTakeAnyText() shows.
    for (const char* name : {"txtLines", "txtHeadLines", "txtNewName", "TxtUniteBlankLines",
                             "txtDelLinesStart", "txtDelLinesEnd", "txtSearchCount"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Types into one box and follows its text key by key; every expected value builds on the one
// before it.
void WindowTest::digitBoxesTakeOnlyDigitsAndBackspace()
{
    QFETCH(QString, box);
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The keys are sent to the box itself, so its page need not be in front, which is the case for
    // the Delete and Find boxes.
    auto* edit = w.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    // Several of the boxes start with "0" or "1", which would stand before the typed digits.
    edit->clear();
    edit->setFocus();
    // The letter is dropped and typing goes on: "12a3" leaves 123.
    QTest::keyClicks(edit, QStringLiteral("12a3"));
    QCOMPARE(edit->text(), QStringLiteral("123"));
    // Sign, point and space are refused too, so neither a negative nor a decimal number can be
    // typed.
    QTest::keyClicks(edit, QStringLiteral("-. +"));
    QCOMPARE(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("12"));

    // Control characters and other chords type nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QStringLiteral("12"));
    // Ctrl+2 carries a digit but is a chord, so it must not add one.
    QTest::keyClick(edit, Qt::Key_2, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("12"));

    // Keys that type nothing still move the caret and delete.
    QTest::keyClick(edit, Qt::Key_Home);
    // Home put the caret in front of "12", so the 9 gives 912. Had Home been swallowed by the
    // filter, the result would be 129.
    QTest::keyClicks(edit, QStringLiteral("9"));
    QCOMPARE(edit->text(), QStringLiteral("912"));
    // The caret stands after the 9; Right takes it past the 1, and Delete removes the 2, which
    // leaves 91.
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("91"));
    QTest::keyClick(edit, Qt::Key_End);
    // End brings the caret behind "91", so Backspace removes the 1.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("9"));

    // Text the program sets is taken as it is.
    edit->setText(QStringLiteral("9x-1"));
    // The filter works on typing, not on setText(). Code that reads such a box can therefore still
    // meet text that is no number, for example from the settings.
    QCOMPARE(edit->text(), QStringLiteral("9x-1"));
}

// The counterpart of the digit test: the keyword count and the keyword itself accept letters and
// signs.
void WindowTest::otherBoxesTakeAnyText()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Starts with "1", so it is cleared before the typed text is compared.
    control<QLineEdit>(w, "TxtDelLineKeyCount")->clear();
    QTest::keyClicks(control<QLineEdit>(w, "TxtDelLineKeyCount"), QStringLiteral("1a-"));
    QCOMPARE(control<QLineEdit>(w, "TxtDelLineKeyCount")->text(), QStringLiteral("1a-"));
    QTest::keyClicks(control<QLineEdit>(w, "txtDelKey"), QStringLiteral("a.b"));
    QCOMPARE(control<QLineEdit>(w, "txtDelKey")->text(), QStringLiteral("a.b"));
}

// The round trip in three steps: a first window is filled and closed, the stored text is checked
// key by key, and a second window must show the same, except for the entries that are not stored.
void WindowTest::settingsComeBackExactly()
{
    {
        MainWindow w(dialogs_);
        control<QRadioButton>(w, "OptCommand", 4)->click();
        // "=", ";" and "#" have a meaning in ini files and must come back as plain text.
        control<QLineEdit>(w, "txtDelKey")->setText(QStringLiteral("关键字 = ;#x"));
        control<QLineEdit>(w, "txtSearchKey")->setText(QString());
        // The default here is "1". Stored empty, the box must come back empty and not fall back to
        // the default; txtDelLinesStart below tests the same.
        control<QLineEdit>(w, "TxtDelLineKeyCount")->setText(QString());
        control<QLineEdit>(w, "txtSearchCount")->setText(QStringLiteral("3"));
        control<QLineEdit>(w, "txtDelLinesStart")->setText(QString());
        control<QLineEdit>(w, "txtDelLinesEnd")->setText(QStringLiteral("7"));
        // Leading and trailing spaces count in a line head, so they must not be trimmed on the
        // way.
        control<QLineEdit>(w, "txtLineHead")->setText(QStringLiteral("  头 "));
        control<QLineEdit>(w, "txtLineTail")->setText(QStringLiteral("尾"));
        control<QLineEdit>(w, "txtNewName")->setText(QString());
        control<QComboBox>(w, "CmbLineHeader")->setCurrentIndex(1);
        control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("100"));
        control<QCheckBox>(w, "ChkHeaderName")->setChecked(true);
        // The ways of deleting share one key, OptDelLine, and this one is stored as 0.
        control<QRadioButton>(w, "OptDelLineByStr")->click();
        control<QRadioButton>(w, "OptLineHeader", 0)->click();
        control<QRadioButton>(w, "OptNewName", 0)->click();
        control<QCheckBox>(w, "ChkSpecialChar", 0)->setChecked(true);
        control<QCheckBox>(w, "ChkSpecialChar", 1)->setChecked(true);
        control<QCheckBox>(w, "ChkSearchRegex")->setChecked(true);
        // Not stored: these start over.
        control<QLineEdit>(w, "txtHeadLines")->setText(QStringLiteral("5"));
        control<QLineEdit>(w, "TxtUniteBlankLines")->setText(QStringLiteral("2"));
        control<QLineEdit>(w, "txtSplitOutDir")->setText(QStringLiteral("/tmp/out"));
        control<QCheckBox>(w, "ChkTxtCompare")->setChecked(true);
        control<QRadioButton>(w, "OptOrder", 1)->click();
        // Closing is the step that writes the settings; the scope then destroys the window before
        // anything is read.
        w.close();
    }
    {
        auto s = env_->settings();
        QCOMPARE(s->value(QStringLiteral("Command/Command")).toString(), QStringLiteral("4"));
        QCOMPARE(s->value(QStringLiteral("Controls/OptDelLine")).toString(), QStringLiteral("0"));
        // The digits are the numbers of the ticked boxes: 0 for TAB and 1 for space, so both give
        // "01".
        QCOMPARE(s->value(QStringLiteral("Controls/ChkSpecialChar")).toString(), QStringLiteral("01"));
        QCOMPARE(s->value(QStringLiteral("Controls/OptLineHeader")).toString(), QStringLiteral("0"));
        QCOMPARE(s->value(QStringLiteral("Controls/OptNewName")).toString(), QStringLiteral("0"));
        QCOMPARE(s->value(QStringLiteral("Controls/CmbLineHeader")).toString(), QStringLiteral("1"));
        QCOMPARE(s->value(QStringLiteral("Controls/ChkHeaderName")).toString(), QStringLiteral("1"));
        QCOMPARE(s->value(QStringLiteral("Controls/ChkSearchRegex")).toString(), QStringLiteral("1"));
        QCOMPARE(s->value(QStringLiteral("Controls/ChkDelRegex")).toString(), QStringLiteral("0"));
        QCOMPARE(s->value(QStringLiteral("Controls/ChkDelKeepMatching")).toString(), QStringLiteral("0"));
        // contains() is needed besides the value: a missing key would read as an empty string as
        // well.
        QVERIFY(s->contains(QStringLiteral("Controls/txtSearchKey")));
        QCOMPARE(s->value(QStringLiteral("Controls/txtSearchKey")).toString(), QString());
        // The heading lines had "5" typed in, yet no key may appear for them.
        QVERIFY(!s->contains(QStringLiteral("Controls/txtHeadLines")));
    }
    // The second run, built from the stored values alone.
    MainWindow w(dialogs_);
    QVERIFY(control<QRadioButton>(w, "OptCommand", 4)->isChecked());
    QCOMPARE(panelStack(w)->currentIndex(), 4);
    QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("删除重复行"));
    QCOMPARE(control<QLineEdit>(w, "txtDelKey")->text(), QStringLiteral("关键字 = ;#x"));
    QCOMPARE(control<QLineEdit>(w, "txtSearchKey")->text(), QString());
    // Would be "1" if an empty stored value were taken for a missing one.
    QCOMPARE(control<QLineEdit>(w, "TxtDelLineKeyCount")->text(), QString());
    QCOMPARE(control<QLineEdit>(w, "txtSearchCount")->text(), QStringLiteral("3"));
    QCOMPARE(control<QLineEdit>(w, "txtDelLinesStart")->text(), QString());
    QCOMPARE(control<QLineEdit>(w, "txtDelLinesEnd")->text(), QStringLiteral("7"));
    QCOMPARE(control<QLineEdit>(w, "txtLineHead")->text(), QStringLiteral("  头 "));
    QCOMPARE(control<QLineEdit>(w, "txtLineTail")->text(), QStringLiteral("尾"));
    QCOMPARE(control<QLineEdit>(w, "txtNewName")->text(), QString());
    QCOMPARE(control<QComboBox>(w, "CmbLineHeader")->currentIndex(), 1);
    QCOMPARE(control<QLineEdit>(w, "txtLines")->text(), QStringLiteral("100"));
    QVERIFY(control<QCheckBox>(w, "ChkHeaderName")->isChecked());
    QVERIFY(control<QRadioButton>(w, "OptDelLineByStr")->isChecked());
    QVERIFY(control<QRadioButton>(w, "OptLineHeader", 0)->isChecked());
    // The restored options must also set which controls are enabled, just as a click on them does.
    QVERIFY(control<QLineEdit>(w, "txtLineHead")->isEnabled());
    QVERIFY(!control<QComboBox>(w, "CmbLineHeader")->isEnabled());
    QVERIFY(control<QRadioButton>(w, "OptNewName", 0)->isChecked());
    QVERIFY(!control<QLineEdit>(w, "txtNewName")->isEnabled());
    QVERIFY(control<QCheckBox>(w, "ChkSpecialChar", 0)->isChecked());
    QVERIFY(control<QCheckBox>(w, "ChkSpecialChar", 1)->isChecked());
    // From here the entries that are not stored are back at their first values, in spite of what
    // the first window held.
    QCOMPARE(control<QLineEdit>(w, "txtHeadLines")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLineEdit>(w, "TxtUniteBlankLines")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), QString());
    QVERIFY(!control<QCheckBox>(w, "ChkTxtCompare")->isChecked());
    // The regex boxes of Find and Delete have separate keys: one comes back ticked and the other
    // does not.
    QVERIFY(control<QCheckBox>(w, "ChkSearchRegex")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDelRegex")->isChecked());
    QVERIFY(control<QRadioButton>(w, "OptOrder", 0)->isChecked());
}

// The stored text lists the numbers of the ticked boxes, so no tick gives an empty string and a
// single tick one digit.
void WindowTest::specialCharacterTicksAreStoredAsDigits_data()
{
    QTest::addColumn<bool>("tab");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("stored");
    QTest::newRow("none") << false << false << QString();
    QTest::newRow("tab") << true << false << QStringLiteral("0");
    QTest::newRow("space") << false << true << QStringLiteral("1");
    QTest::newRow("both") << true << true << QStringLiteral("01");
}

// Stores the two ticks, checks the text they turn into and reads them back in a new window.
void WindowTest::specialCharacterTicksAreStoredAsDigits()
{
    QFETCH(bool, tab);
    QFETCH(bool, space);
    QFETCH(QString, stored);
    {
        MainWindow w(dialogs_);
        control<QCheckBox>(w, "ChkSpecialChar", 0)->setChecked(tab);
        control<QCheckBox>(w, "ChkSpecialChar", 1)->setChecked(space);
        // Chosen so that the test also covers the last way of deleting, stored as 3.
        control<QRadioButton>(w, "OptDelNullLine")->click();
        w.close();
    }
    QCOMPARE(env_->settings()->value(QStringLiteral("Controls/ChkSpecialChar")).toString(), stored);
    QCOMPARE(env_->settings()->value(QStringLiteral("Controls/OptDelLine")).toString(), QStringLiteral("3"));
    MainWindow w(dialogs_);
    QCOMPARE(control<QCheckBox>(w, "ChkSpecialChar", 0)->isChecked(), tab);
    QCOMPARE(control<QCheckBox>(w, "ChkSpecialChar", 1)->isChecked(), space);
    // Number 3 must lead back to the same radio button.
    QVERIFY(control<QRadioButton>(w, "OptDelNullLine")->isChecked());
}

// Mixes values the window cannot take with a few valid ones. Without the valid rows, a window that
// ignored the settings altogether would pass. The third column tells the test which control to
// look at.
void WindowTest::unreadableSettingsFallBackToDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shows"); // what to look at
    QTest::addColumn<int>("expected");
    // The commands are numbered 0 to 8, so 9 is the first number past the end and gives Split,
    // command 0.
    QTest::newRow("command 9") << "Command/Command"
                               << "9"
                               << "command" << 0;
    QTest::newRow("command text") << "Command/Command"
                                  << "abc"
                                  << "command" << 0;
    // Valid, so it must be followed, unlike its neighbours.
    QTest::newRow("command 6") << "Command/Command"
                               << "6"
                               << "command" << 6;
    // Negative numbers parse well but name no command.
    QTest::newRow("command -1") << "Command/Command"
                                << "-1"
                                << "command" << 0;
    QTest::newRow("separator 7") << "Controls/CmbLineHeader"
                                 << "7"
                                 << "separator" << 0;
    QTest::newRow("separator text") << "Controls/CmbLineHeader"
                                    << "x"
                                    << "separator" << 0;
    // A tick is stored as 0 or 1. A 5 is not read as "some tick" but leaves the default, unticked.
    QTest::newRow("title 5") << "Controls/ChkHeaderName"
                             << "5"
                             << "title" << 0;
    QTest::newRow("title text") << "Controls/ChkHeaderName"
                                << "yes"
                                << "title" << 0;
    // The default for the line head is option 1, so here a fallback shows as 1 and not as 0.
    QTest::newRow("line header text") << "Controls/OptLineHeader"
                                      << "x"
                                      << "lineHeader" << 1;
    QTest::newRow("line header 2") << "Controls/OptLineHeader"
                                   << "2"
                                   << "lineHeader" << 1;
    // A valid 0, which differs from the default and so proves that the key is read.
    QTest::newRow("line header 0") << "Controls/OptLineHeader"
                                   << "0"
                                   << "lineHeader" << 0;
    QTest::newRow("new name text") << "Controls/OptNewName"
                                   << "?"
                                   << "newName" << 1;
    QTest::newRow("regex 2") << "Controls/ChkDelRegex"
                             << "2"
                             << "deleteRegex" << 0;
    // The valid counterpart of the row before: 1 does tick the box.
    QTest::newRow("regex 1") << "Controls/ChkDelRegex"
                             << "1"
                             << "deleteRegex" << 1;
    // The word "true" is no stored form of a tick and leaves the box unticked.
    QTest::newRow("find regex text") << "Controls/ChkSearchRegex"
                                     << "true"
                                     << "findRegex" << 0;
}

// Writes one value before the window exists, then turns the state of the control named by the row
// into a number to compare.
void WindowTest::unreadableSettingsFallBackToDefaults()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, shows);
    QFETCH(int, expected);
    // Has to precede the window, which takes over the settings while it is built.
    env_->settings()->setValue(key, value);
    MainWindow w(dialogs_);
    // No row expects -1, so the test fails if none of the command buttons is checked.
    int actual = -1;
    if (shows == QLatin1String("command")) {
        // Seven buttons are enough, as the rows expect commands 0 and 6 only.
        for (int i = 0; i < 7; ++i) {
            if (control<QRadioButton>(w, "OptCommand", i)->isChecked())
                actual = i;
        }
        // The page in front must agree with the checked button, even after a fallback.
        QCOMPARE(panelStack(w)->currentIndex(), expected);
    } else if (shows == QLatin1String("separator")) {
        actual = control<QComboBox>(w, "CmbLineHeader")->currentIndex();
    } else if (shows == QLatin1String("title")) {
        actual = control<QCheckBox>(w, "ChkHeaderName")->isChecked() ? 1 : 0;
    } else if (shows == QLatin1String("deleteRegex")) {
        actual = control<QCheckBox>(w, "ChkDelRegex")->isChecked() ? 1 : 0;
    } else if (shows == QLatin1String("findRegex")) {
        actual = control<QCheckBox>(w, "ChkSearchRegex")->isChecked() ? 1 : 0;
    } else if (shows == QLatin1String("lineHeader")) {
        // For the two option pairs the number of the chosen button is reported: 1 if the second is
        // checked, otherwise 0.
        actual = control<QRadioButton>(w, "OptLineHeader", 1)->isChecked() ? 1 : 0;
    } else {
        actual = control<QRadioButton>(w, "OptNewName", 1)->isChecked() ? 1 : 0;
    }
    QCOMPARE(actual, expected);
}

// Compares the menu entries, picks one from each group, and checks the stored text and a second
// window. Afterwards a count that is not on offer must reset that one option and leave the others.
void WindowTest::optionsMenuIsRememberedInItsOwnSection()
{
    {
        MainWindow w(dialogs_);
        QStringList captions;
        for (QAction* a : menuChoices(w, "mnuEncoding"))
            captions << a->text();
        // The order matters, as the choices below are made by position: 4 is UTF-16LE.
        QCOMPARE(captions, QStringList({QStringLiteral("自动检测"), QStringLiteral("系统默认"),
                                        QStringLiteral("UTF-8"), QStringLiteral("GB18030"),
                                        QStringLiteral("UTF-16LE"), QStringLiteral("UTF-16BE")}));
        captions.clear();
        for (QAction* a : menuChoices(w, "mnuLineEnding"))
            captions << a->text();
        QCOMPARE(captions, QStringList({QStringLiteral("与原文件一致"), QStringLiteral("CR LF"),
                                        QStringLiteral("LF")}));
        // 同时处理的文件数: 自动 (the number of cores, shown), then 1 to 16; 自动 at first.
        QCOMPARE(menuChoices(w, "mnuJobs").size(), 17);
        QVERIFY(menuChoices(w, "mnuJobs").first()->text().startsWith(QStringLiteral("自动（")));
        // With the automatic entry at 0, the position in the menu equals the number of files, up
        // to 16.
        QCOMPARE(menuChoices(w, "mnuJobs").at(16)->text(), QStringLiteral("16"));
        // 0 stands for the automatic choice, not for no files at all.
        QCOMPARE(w.jobs(), 0u);
        QCOMPARE(control<QAction>(w, "mnuKeepLinks")->text(), QStringLiteral("保持硬链接"));
        QVERIFY(control<QAction>(w, "mnuKeepLinks")->isCheckable());
        QVERIFY(!w.keepLinks());
        menuChoices(w, "mnuEncoding").at(4)->trigger();
        menuChoices(w, "mnuLineEnding").at(2)->trigger();
        menuChoices(w, "mnuJobs").at(3)->trigger();
        // Triggering a checkable action flips it, so the option goes from off to on.
        control<QAction>(w, "mnuKeepLinks")->trigger();
        QCOMPARE(w.encoding(), QStringLiteral("UTF-16LE"));
        QCOMPARE(w.lineEnding(), std::optional<LineEnding>(LineEnding::Lf));
        QCOMPARE(w.jobs(), 3u);
        QVERIFY(w.keepLinks());
        w.close();
    }
    // The options have a section of their own, and encoding and line ending are stored as words
    // rather than as positions in the menu.
    QCOMPARE(env_->settings()->value(QStringLiteral("Options/KeepLinks")).toString(), QStringLiteral("1"));
    QCOMPARE(env_->settings()->value(QStringLiteral("Options/Encoding")).toString(),
             QStringLiteral("UTF-16LE"));
    QCOMPARE(env_->settings()->value(QStringLiteral("Options/LineEnding")).toString(), QStringLiteral("LF"));
    QCOMPARE(env_->settings()->value(QStringLiteral("Options/Jobs")).toString(), QStringLiteral("3"));
    {
        // All four choices come back together, so none of them may depend on the user opening the
        // menu.
        MainWindow w(dialogs_);
        QCOMPARE(w.encoding(), QStringLiteral("UTF-16LE"));
        QCOMPARE(w.lineEnding(), std::optional<LineEnding>(LineEnding::Lf));
        QCOMPARE(w.jobs(), 3u);
        QVERIFY(w.keepLinks());
    }
    // A stored count the menu does not offer leaves 自动.
    env_->settings()->setValue(QStringLiteral("Options/Jobs"), QStringLiteral("17"));
    // The 17 lies one past the largest entry. It is refused alone: encoding and line ending keep
    // their stored values.
    MainWindow w(dialogs_);
    QCOMPARE(w.encoding(), QStringLiteral("UTF-16LE"));
    QCOMPARE(w.lineEnding(), std::optional<LineEnding>(LineEnding::Lf));
    QCOMPARE(w.jobs(), 0u);
}

// The stored words are "CRLF", "LF" and "keep"; the rows tie each to the line ending the window
// must use.
void WindowTest::optionsStoredByEarlierVersionsKeepTheirMeaning_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("lineEnding");
    QTest::addColumn<QString>("expectedEncoding");
    QTest::addColumn<int>("expectedEnd"); // -1 keep, 0 CR LF, 1 LF
    QTest::newRow("system, CR LF") << "system"
                                   << "CRLF"
                                   << "system" << 0;
    QTest::newRow("UTF-8, LF") << "UTF-8"
                               << "LF"
                               << "UTF-8" << 1;
    QTest::newRow("GB18030") << "GB18030"
                             << "CRLF"
                             << "GB18030" << 0;
    // "keep" is the stored form of following the file, which the window reports as an empty
    // optional.
    QTest::newRow("new values") << "UTF-16BE"
                                << "keep"
                                << "UTF-16BE" << -1;
    // Both values are unknown, and each falls back on its own: automatic detection and keeping the
    // file's ending.
    QTest::newRow("unknown values give the defaults") << "EBCDIC"
                                                      << "CR"
                                                      << "auto" << -1;
}

// Stores both words, opens a window and asks it for the resulting choices.
void WindowTest::optionsStoredByEarlierVersionsKeepTheirMeaning()
{
    QFETCH(QString, encoding);
    QFETCH(QString, lineEnding);
    QFETCH(QString, expectedEncoding);
    QFETCH(int, expectedEnd);
    env_->settings()->setValue(QStringLiteral("Options/Encoding"), encoding);
    env_->settings()->setValue(QStringLiteral("Options/LineEnding"), lineEnding);
    MainWindow w(dialogs_);
    QCOMPARE(w.encoding(), expectedEncoding);
    // The data column is a plain int, so it is turned into the optional here: -1 becomes empty, 0
    // CrLf and 1 Lf.
    const std::optional<LineEnding> expected =
        expectedEnd < 0 ? std::nullopt
                        : std::optional<LineEnding>(expectedEnd == 0 ? LineEnding::CrLf : LineEnding::Lf);
    QCOMPARE(w.lineEnding(), expected);
}

// One answer is queued for two clicks, so the first picks a folder and the second finds no answer
// and counts as cancelled.
void WindowTest::outputFolderPickerFillsOrEmptiesItsBox()
{
    MainWindow w(dialogs_);
    dialogs_.folderAnswers = {QStringLiteral("/tmp/pieces/")};
    control<QPushButton>(w, "CmdSplitOutDir")->click();
    // The separator at the end of the picked folder is gone in the box.
    QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), QStringLiteral("/tmp/pieces"));
    QCOMPARE(dialogs_.folderCaptions, QStringList{QStringLiteral("请选择一个文件夹")});
    // The picker must belong to this window, so that it opens in front of it.
    QCOMPARE(dialogs_.folderOwners.value(0), &w);
    control<QPushButton>(w, "CmdSplitOutDir")->click(); // cancelled
    // Cancelling clears the box rather than keeping the folder picked before.
    QCOMPARE(control<QLineEdit>(w, "txtSplitOutDir")->text(), QString());
}

// Works like the folder test: the second click has no answer left and empties the box.
void WindowTest::saveDialogFillsOrEmptiesItsBox()
{
    MainWindow w(dialogs_);
    dialogs_.saveAnswers = {QStringLiteral("/tmp/all.txt")};
    control<QPushButton>(w, "CmdUniteOutFile")->click();
    QCOMPARE(control<QLineEdit>(w, "txtUniteFile")->text(), QStringLiteral("/tmp/all.txt"));
    QCOMPARE(dialogs_.saveTitle, QStringLiteral("保存"));
    // Qt's filter format, with ";;" between the two choices; the second lets the user save under
    // another ending.
    QCOMPARE(dialogs_.saveFilter, QStringLiteral("文本文件 (*.txt);;文件 (*)"));
    control<QPushButton>(w, "CmdUniteOutFile")->click();
    QCOMPARE(control<QLineEdit>(w, "txtUniteFile")->text(), QString());
}

// Reads the menu bar, then opens the About box and inspects it from inside a handler while it is
// still there.
void WindowTest::menusAndAboutBox()
{
    MainWindow w(dialogs_);
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    // With their access keys: Alt+F, Alt+O, Alt+H.
    QCOMPARE(titles, QStringList({QStringLiteral("文件(&F)"), QStringLiteral("选项(&O)"),
                                  QStringLiteral("帮助(&H)")}));
    QCOMPARE(control<QAction>(w, "mnuExit")->text(), QStringLiteral("退出"));
    QCOMPARE(control<QAction>(w, "mnuExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(control<QAction>(w, "mnuAbout")->text(), QStringLiteral("关于"));

    QString label, facts, title, button;
    bool modalOverWindow = false;
    // Runs in place of the dialog's own exec(). What has to be checked is copied to locals,
    // because the dialog is destroyed by the time trigger() returns.
    dialogs_.execHandlers << [&](QDialog& d) {
        title = d.windowTitle();
        label = d.findChild<QLabel*>(QStringLiteral("Label1"))->text();
        facts = d.findChild<QLabel*>(QStringLiteral("Label2"))->text();
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("Command1"));
        button = ok->text();
        // The box must belong to the window and have neither a maximize nor a minimize button.
        modalOverWindow = d.parentWidget() == &w && !(d.windowFlags() & Qt::WindowMaximizeButtonHint) &&
                          !(d.windowFlags() & Qt::WindowMinimizeButtonHint);
        // Shown before the click, so that pressing the button closes an open dialog; its result is
        // then handed back as exec() would do.
        d.show();
        ok->click();
        return d.result();
    };
    control<QAction>(w, "mnuAbout")->trigger();
    // An empty queue shows that the dialog really opened and used the handler; otherwise the
    // strings below would just be empty.
    QVERIFY(dialogs_.execHandlers.isEmpty());
    QCOMPARE(title, QStringLiteral("关于"));
    QCOMPARE(label, QStringLiteral("Lindquay - 1.5"));
    // The licence, the libraries with their versions, and the data folder.
    for (const QString& part :
         {QStringLiteral("GPL-3.0"), QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
          QStringLiteral("SQLite 3."), QStringLiteral("ICU "), QStringLiteral("PCRE2 10."),
          QStringLiteral("数据文件夹：") +
              QDir::toNativeSeparators(QString::fromStdU16String(defaultDataDir().u16string()))})
        QVERIFY2(facts.contains(part), qPrintable(facts));
    QCOMPARE(button, QStringLiteral("确定"));
    QVERIFY(modalOverWindow);
    QVERIFY(w.findChild<QDialog*>(QStringLiteral("frmAbout")) == nullptr); // destroyed when closed
}

// Leaving through the menu must go the same way as closing the window, including the writing of
// the settings.
void WindowTest::exitStoresTheSettings()
{
    MainWindow w(dialogs_);
    // Shown first, as otherwise the check that it is no longer visible would hold from the start.
    w.show();
    control<QRadioButton>(w, "OptCommand", 5)->click();
    control<QAction>(w, "mnuExit")->trigger();
    QVERIFY(!w.isVisible());
    QCOMPARE(env_->settings()->value(QStringLiteral("Command/Command")).toString(), QStringLiteral("5"));
}

// Ties the Entry values to the controls: a value without a name, a name without a control, or a
// name used twice would each break the way from an entry to its box.
void WindowTest::everyEntryNamesOneControlOfItsPanel()
{
    MainWindow w(dialogs_);
    // Relies on the values running on without gaps up to TailText. A value placed after it would
    // not be visited, so the bound has to move along.
    for (int e = 0; e <= static_cast<int>(Entry::TailText); ++e) {
        const QString name = objectNameOf(static_cast<Entry>(e));
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(e)));
        const QList<QWidget*> found = w.findChildren<QWidget*>(name);
        // Exactly one in the whole window; with two, a lookup by name could pick the wrong one.
        QCOMPARE(found.size(), 1);
        // The control must lie inside the panel stack, not in the file list or elsewhere around
        // it.
        QVERIFY2(panelStack(w)->isAncestorOf(found.first()), qPrintable(name));
    }
    // The loop proves that names exist but not that they are the right ones; these three are
    // checked against known controls.
    QCOMPARE(objectNameOf(Entry::LinesPerPiece), QStringLiteral("txtLines"));
    QCOMPARE(w.findChild<QWidget*>(objectNameOf(Entry::SearchResult)),
             control<QPlainTextEdit>(w, "txtSearchResult"));
    QCOMPARE(w.findChild<QWidget*>(objectNameOf(Entry::TitleRow)), control<QCheckBox>(w, "ChkHeaderName"));
}

// The order of the Panel variant, the pages of the stack and the command buttons must be the same.
// The loop checks that and the rest looks at what some panels read.
void WindowTest::eachPanelReadsItsOwnCommand()
{
    MainWindow w(dialogs_);
    // A panel type added to the variant without a page, or a page without a type, fails here.
    QCOMPARE(panelStack(w)->count(), static_cast<int>(std::variant_size_v<Panel>));
    for (int i = 0; i < panelStack(w)->count(); ++i) {
        auto* panel = control<CommandPanel>(w, "fraCommand", i);
        QCOMPARE(panelStack(w)->widget(i), panel);
        // index() tells which alternative read() filled, so a page that read another command's
        // entries would be found out.
        QCOMPARE(panel->read().index(), static_cast<std::size_t>(i));
        QCOMPARE(control<QRadioButton>(w, "OptCommand", i)->text(), panel->caption());
    }
    // What the controls hold reaches the core under its plain name.
    control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("12"));
    // A path outside ASCII, to see that it passes through the panel's path type without damage.
    control<QLineEdit>(w, "txtSplitOutDir")->setText(QStringLiteral("/tmp/拆分"));
    const auto split = std::get<SplitPanel>(w.split()->read());
    // The panel hands on the text as typed; it is not turned into a number at this point.
    QCOMPARE(split.linesPerPiece, std::string("12"));
    QCOMPARE(QString::fromStdString(split.outputDir.string()), QStringLiteral("/tmp/拆分"));
    control<QComboBox>(w, "CmbLineHeader")->setCurrentIndex(1);
    // Position 1 of the list is the space. TAB is at 0 and is the default, so the index has to be
    // changed to prove anything.
    QCOMPARE(std::get<HeadTailPanel>(w.headTail()->read()).separator, HeadTailPanel::Separator::Space);
    control<QCheckBox>(w, "ChkSpecialChar", 1)->setChecked(true);
    const auto del = std::get<DeletePanel>(w.deleteLines()->read());
    // Only box 1 was ticked, so a mix-up of the two boxes would show at once.
    QVERIFY(!del.tabInSet);
    QVERIFY(del.spaceInSet);
}

// Closes an untouched window and compares the complete set of keys, so both a missing key and an
// unexpected one are noticed, and then the values of a first start.
void WindowTest::closingWritesEveryStoredKeyOnce()
{
    {
        MainWindow w(dialogs_);
        w.close();
    }
    // allKeys() gives the names with their section. Both lists are sorted, as the order below is
    // only for reading.
    QStringList keys = env_->settings()->allKeys();
    keys.sort();
    // Path/Path is not among them: no folder was added in this run, while the fixture of the
    // previous release does hold it.
    QStringList expected = {"Command/Command",
                            "Controls/ChkHeaderName",
                            "Controls/ChkSpecialChar",
                            "Controls/ChkDelRegex",
                            "Controls/ChkSearchRegex",
                            "Controls/CmbLineHeader",
                            "Controls/OptDelLine",
                            "Controls/OptLineHeader",
                            "Controls/OptNewName",
                            "Controls/TxtDelLineKeyCount",
                            "Controls/txtDelKey",
                            "Controls/txtDelLinesEnd",
                            "Controls/txtDelLinesStart",
                            "Controls/txtLineHead",
                            "Controls/txtLineTail",
                            "Controls/txtLines",
                            "Controls/txtNewName",
                            "Controls/txtSearchCount",
                            "Controls/txtSearchKey",
                            "Options/Encoding",
                            "Options/LineEnding",
                            "Controls/CmbSortBy",
                            "Controls/ChkKeepOrder",
                            "Controls/ChkDistinctCase",
                            "Window/Maximized",
                            "Window/Position",
                            "Window/Size",
                            "Options/Jobs",
                            "Options/KeepLinks",
                            "Options/Binary",
                            "Options/UndoCopyLimitMiB"};
    expected << kReplaceAndConvertKeys << kAddedBoxKeys << kAddedEntryKeys.keys() << kAddedFieldKeys;
    expected.sort();
    QCOMPARE(keys, expected);
    // The defaults of a first start are what gets written.
    auto s = env_->settings();
    for (const QString& key : kAddedBoxKeys)
        QCOMPARE(s->value(key).toString(), QStringLiteral("0"));
    // These defaults differ from entry to entry, so they come from the map instead of a common
    // "0".
    for (auto it = kAddedEntryKeys.begin(); it != kAddedEntryKeys.end(); ++it)
        QCOMPARE(s->value(it.key()).toString(), it.value());
    // 1 is deletion by line numbers, the way a first start has chosen.
    QCOMPARE(s->value(QStringLiteral("Controls/OptDelLine")).toString(), QStringLiteral("1"));
    QCOMPARE(s->value(QStringLiteral("Controls/OptLineHeader")).toString(), QStringLiteral("1"));
    QCOMPARE(s->value(QStringLiteral("Controls/OptNewName")).toString(), QStringLiteral("1"));
    QCOMPARE(s->value(QStringLiteral("Controls/txtSearchCount")).toString(), QStringLiteral("1"));
    // No special character is ticked, and that is stored as an empty text.
    QCOMPARE(s->value(QStringLiteral("Controls/ChkSpecialChar")).toString(), QString());
    QCOMPARE(s->value(QStringLiteral("Controls/ChkDelRegex")).toString(), QStringLiteral("0"));
    QCOMPARE(s->value(QStringLiteral("Controls/ChkSearchRegex")).toString(), QStringLiteral("0"));
    QCOMPARE(s->value(QStringLiteral("Options/LineEnding")).toString(), QStringLiteral("keep"));
    QCOMPARE(s->value(QStringLiteral("Options/Encoding")).toString(), QStringLiteral("auto"));
    for (const char* key : {"Controls/CmbSortBy", "Controls/ChkKeepOrder", "Controls/ChkDistinctCase"})
        QCOMPARE(s->value(QLatin1String(key)).toString(), QStringLiteral("0"));
}

// Quorvane.ini as the previous release wrote it, under every key it stored, each value unlike the first
// start's: the window shows each of them, and closing writes the same keys and values back.
void WindowTest::settingsOfThePreviousReleaseAreShownAndKept()
{
    // Gives an empty string when the file is not found, which the next line turns into a clear
    // failure.
    const QString fixture = QFINDTESTDATA("data/previous-release.ini");
    QVERIFY(!fixture.isEmpty());
    // A name with Chinese characters and a space, so the stored path has to survive both.
    const QString folder = env_->configDir() + QStringLiteral("/资料 夹");
    QVERIFY(QDir().mkpath(folder));
    // The fixture holds a marker instead of a path, since the folder differs on each run; it is
    // replaced in the raw bytes before the file is put in place.
    env_->storeSettingsFile(readFile(fixture).replace("@FOLDER@", folder.toUtf8()));
    QMap<QString, QString> stored;
    {
        // The scope ends the use of this settings object before the window opens.
        const auto s = env_->settings();
        for (const QString& key : s->allKeys())
            stored.insert(key, s->value(key).toString());
    }
    // Guards the fixture itself: if keys were lost in reading it, the comparisons below would
    // quietly cover less.
    QCOMPARE(stored.size(), 32);
    QCOMPARE(stored.value(QStringLiteral("Path/Path")), folder);

    // Above the window's least size whatever fonts are installed, within the offscreen screen (800x600).
    const QRect place(40, 30, 780, 580);
    {
        MainWindow w(dialogs_);
        QVERIFY(control<QRadioButton>(w, "OptCommand", 3)->isChecked());
        QCOMPARE(panelStack(w)->currentIndex(), 3);
        QCOMPARE(control<QGroupBox>(w, "fraCommand")->title(), QStringLiteral("特定行查找"));

        QCOMPARE(control<QLineEdit>(w, "txtLines")->text(), QStringLiteral("500"));
        QVERIFY(control<QRadioButton>(w, "OptNewName", 0)->isChecked());
        // The number stays visible although numbered naming is chosen and the box is disabled.
        QCOMPARE(control<QLineEdit>(w, "txtNewName")->text(), QStringLiteral("12"));
        QVERIFY(!control<QLineEdit>(w, "txtNewName")->isEnabled());

        QVERIFY(control<QRadioButton>(w, "OptDelNullLine")->isChecked());
        QVERIFY(control<QCheckBox>(w, "ChkSpecialChar", 0)->isChecked());
        QVERIFY(control<QCheckBox>(w, "ChkSpecialChar", 1)->isChecked());
        QCOMPARE(control<QLineEdit>(w, "txtDelLinesStart")->text(), QStringLiteral("4"));
        QCOMPARE(control<QLineEdit>(w, "txtDelLinesEnd")->text(), QStringLiteral("9"));
        QCOMPARE(control<QLineEdit>(w, "txtDelKey")->text(), QStringLiteral("关键字 = ;#x"));
        QCOMPARE(control<QLineEdit>(w, "TxtDelLineKeyCount")->text(), QStringLiteral("3"));
        QVERIFY(control<QCheckBox>(w, "ChkDelRegex")->isChecked());

        QCOMPARE(control<QLineEdit>(w, "txtSearchKey")->text(), QStringLiteral("查找"));
        QCOMPARE(control<QLineEdit>(w, "txtSearchCount")->text(), QStringLiteral("2"));
        QVERIFY(control<QCheckBox>(w, "ChkSearchRegex")->isChecked());

        QVERIFY(control<QCheckBox>(w, "ChkKeepOrder")->isChecked());
        // Keeping the order makes the note about sorted output untrue, so a restored tick has to
        // hide it as well.
        QVERIFY(control<QLabel>(w, "Label16")->isHidden());
        QVERIFY(control<QCheckBox>(w, "ChkDistinctCase")->isChecked());
        QCOMPARE(control<QComboBox>(w, "CmbSortBy")->currentText(), QStringLiteral("笔画"));

        QVERIFY(control<QRadioButton>(w, "OptLineHeader", 0)->isChecked());
        QCOMPARE(control<QLineEdit>(w, "txtLineHead")->text(), QStringLiteral("  头 "));
        QVERIFY(control<QLineEdit>(w, "txtLineHead")->isEnabled());
        QCOMPARE(control<QComboBox>(w, "CmbLineHeader")->currentText(), QStringLiteral("空格"));
        QVERIFY(control<QCheckBox>(w, "ChkHeaderName")->isChecked());
        QCOMPARE(control<QLineEdit>(w, "txtLineTail")->text(), QStringLiteral("尾"));

        // The options menu ticks the stored choices; the copy limit is what its box offers.
        for (const auto& [menu, ticked] : {std::pair{"mnuEncoding", "GB18030"},
                                           std::pair{"mnuLineEnding", "CR LF"}, std::pair{"mnuJobs", "4"}}) {
            // Collects the ticked entries of a menu, so a second tick left over from the default
            // would fail as well as a missing one.
            QStringList checked;
            for (QAction* a : menuChoices(w, QString::fromLatin1(menu))) {
                if (a->isChecked())
                    checked << a->text();
            }
            QCOMPARE(checked, QStringList{QString::fromUtf8(ticked)});
        }
        QCOMPARE(w.encoding(), QStringLiteral("GB18030"));
        QCOMPARE(w.lineEnding(), std::optional<LineEnding>(LineEnding::CrLf));
        QCOMPARE(w.jobs(), 4u);
        QVERIFY(w.keepLinks());
        // Opens the box asking for the limit; the stored number must be offered in it as the
        // starting text.
        control<QAction>(w, "mnuUndoCopyLimit")->trigger();
        QCOMPARE(dialogs_.textDefault, QStringLiteral("512"));

        // The add-folder dialog offers the stored folder.
        QString offered;
        // Reads the folder the dialog offers and rejects it, so that looking at it changes neither
        // the list nor the stored folder.
        dialogs_.execHandlers << [&](QDialog& d) {
            offered = control<QLineEdit>(d, "txtFolder")->text();
            d.reject();
            return d.result();
        };
        control<QPushButton>(w, "CmdFile", 1)->click();
        QCOMPARE(offered, folder);

        // The state is set before the window is shown, so it opens maximized instead of jumping
        // there.
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        w.show();
        // The platform applies the state with later events, hence the retries.
        QTRY_VERIFY(w.isMaximized());
        // normalGeometry() is the place the window returns to when it is no longer maximized. The
        // stored position and size must be kept there.
        QCOMPARE(w.normalGeometry(), place);
        w.close();
    }
    // The previous release's keys with their values, and the panels it did not have with their defaults.
    const auto s = env_->settings();
    QStringList keys = s->allKeys();
    keys.sort();
    // Starts from what the fixture held, so no old key may vanish, and adds the ones introduced
    // since.
    QStringList expected = stored.keys();
    expected << kReplaceAndConvertKeys << kAddedBoxKeys << kAddedEntryKeys.keys() << kAddedFieldKeys;
    expected.sort();
    QCOMPARE(keys, expected);
    // Closing writes the old values back unchanged, including the folder and the window's place.
    for (const QString& key : stored.keys())
        QCOMPARE(s->value(key).toString(), stored.value(key));
    for (const QString& key : kAddedBoxKeys)
        QCOMPARE(s->value(key).toString(), QStringLiteral("0"));
    for (auto it = kAddedEntryKeys.begin(); it != kAddedEntryKeys.end(); ++it)
        QCOMPARE(s->value(it.key()).toString(), it.value());
}

// Covers the list of sort orders, the keep-order box and the case box of Remove duplicates: what
// the panels read, what is stored, what comes back, and what unknown values lead to.
void WindowTest::sortAndDedupeOptionsAreRememberedUnderTheirOwnKeys()
{
    {
        MainWindow w(dialogs_);
        QStringList entries;
        for (int i = 0; i < control<QComboBox>(w, "CmbSortBy")->count(); ++i)
            entries << control<QComboBox>(w, "CmbSortBy")->itemText(i);
        // The position is what gets stored, so a new order belongs at the end; put in earlier, it
        // would change the meaning of stored numbers.
        QCOMPARE(entries, QStringList({QStringLiteral("按字节"), QStringLiteral("忽略大小写"),
                                       QStringLiteral("自然顺序"), QStringLiteral("汉语拼音"),
                                       QStringLiteral("笔画"), QStringLiteral("按长度")}));
        control<QComboBox>(w, "CmbSortBy")->setCurrentIndex(3);
        // Set to descending so that the second window can show that the direction starts over.
        control<QRadioButton>(w, "OptOrder", 1)->click();
        control<QCheckBox>(w, "ChkKeepOrder")->setChecked(true);
        control<QCheckBox>(w, "ChkDistinctCase")->setChecked(true);
        // The note about the new order is only true without 保持原有顺序.
        QVERIFY(control<QLabel>(w, "Label16")->isHidden());
        const auto sort = std::get<SortPanel>(w.sort()->read());
        // Position 3 is the order by pinyin, and the core gets it as an enum value rather than an
        // index.
        QCOMPARE(sort.order, SortOrder::Pinyin);
        QVERIFY(sort.descending);
        const auto distinct = std::get<DistinctPanel>(w.distinct()->read());
        QVERIFY(distinct.keepOrder);
        QVERIFY(distinct.ignoreCase);
        w.close();
    }
    // Kept for the rest of the test: it reads what the first window stored and later plants the
    // unusable values.
    auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Controls/CmbSortBy")).toString(), QStringLiteral("3"));
    QCOMPARE(s->value(QStringLiteral("Controls/ChkKeepOrder")).toString(), QStringLiteral("1"));
    QCOMPARE(s->value(QStringLiteral("Controls/ChkDistinctCase")).toString(), QStringLiteral("1"));
    {
        MainWindow w(dialogs_);
        QCOMPARE(control<QComboBox>(w, "CmbSortBy")->currentIndex(), 3);
        QVERIFY2(control<QRadioButton>(w, "OptOrder", 0)->isChecked(), "the direction is not stored");
        QVERIFY(control<QCheckBox>(w, "ChkKeepOrder")->isChecked());
        QVERIFY(control<QCheckBox>(w, "ChkDistinctCase")->isChecked());
        QVERIFY(control<QLabel>(w, "Label16")->isHidden());
        // The note follows the box at once, not only when the settings are restored.
        control<QCheckBox>(w, "ChkKeepOrder")->setChecked(false);
        QVERIFY(!control<QLabel>(w, "Label16")->isHidden());
    }
    // Values this version cannot take give the defaults.
    s->setValue(QStringLiteral("Controls/CmbSortBy"), QStringLiteral("9"));
    s->setValue(QStringLiteral("Controls/ChkKeepOrder"), QStringLiteral("yes"));
    s->setValue(QStringLiteral("Controls/ChkDistinctCase"), QStringLiteral("2"));
    // Writes the three values out before the next window reads them.
    s->sync();
    MainWindow w(dialogs_);
    // Each unusable value falls back by itself: the sort order to position 0 and the two boxes to
    // unticked.
    QCOMPARE(control<QComboBox>(w, "CmbSortBy")->currentIndex(), 0);
    QVERIFY(!control<QCheckBox>(w, "ChkKeepOrder")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "ChkDistinctCase")->isChecked());
    QVERIFY(!control<QLabel>(w, "Label16")->isHidden());
}

// The row carries the object name; the row's title is its caption or a short description, to make
// a failure readable.
void WindowTest::addedCheckBoxesAreStoredAndRestored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("保留匹配行") << QStringLiteral("ChkDelKeepMatching");
    QTest::newRow("删除行首空白") << QStringLiteral("ChkTrimStart");
    QTest::newRow("删除行尾空白") << QStringLiteral("ChkTrimEnd");
    QTest::newRow("插入文件名作为标题") << QStringLiteral("ChkUniteFileName");
    QTest::newRow("只列出文件名") << QStringLiteral("ChkSearchFilesOnly");
    QTest::newRow("只统计行数") << QStringLiteral("ChkSearchCountLines");
    QTest::newRow("显示上下文") << QStringLiteral("ChkSearchContext");
    QTest::newRow("按匹配行的正则表达式") << QStringLiteral("ChkSplitRegex");
    QTest::newRow("倒序排列") << QStringLiteral("ChkReverseFile");
    QTest::newRow("随机打乱") << QStringLiteral("ChkShuffle");
    QTest::newRow("只保留唯一行") << QStringLiteral("ChkUniqueOnly");
    QTest::newRow("统计出现次数") << QStringLiteral("ChkDistinctCount");
    QTest::newRow("忽略行首行尾空白") << QStringLiteral("ChkDistinctSpace");
}

// The entries of Split by size, by parts and by matching line, and Find's context lines: typed,
// stored, restored, and finally given a choice that does not exist.
void WindowTest::addedEntriesAreStoredAndRestored()
{
    // Object names with values unlike the defaults; the same map fills the boxes, checks the keys
    // and checks the second window.
    const QMap<QString, QString> typed = {
        {"txtSplitSize", "64"}, {"txtSplitParts", "7"}, {"txtSplitKey", "## 第"}, {"txtSearchContext", "3"}};
    {
        MainWindow w(dialogs_);
        for (auto it = typed.begin(); it != typed.end(); ++it) {
            // These boxes explain themselves through a tooltip, so an empty one counts as a fault.
            QVERIFY(!control<QLineEdit>(w, it.key())->toolTip().isEmpty());
            control<QLineEdit>(w, it.key())->setText(it.value());
        }
        // Number 2 splits into equal parts, which is why txtSplitParts is the box expected to be
        // open below.
        control<QRadioButton>(w, "OptSplitBy", 2)->setChecked(true);
        control<QComboBox>(w, "CmbSplitSizeUnit")->setCurrentIndex(1);
        QCOMPARE(control<QComboBox>(w, "CmbSplitSizeUnit")->currentText(), QStringLiteral("MB"));
        // Only the entry of the way chosen takes input.
        QVERIFY(control<QLineEdit>(w, "txtSplitParts")->isEnabled());
        // The entries of the other ways are closed but keep their text: the size typed above is
        // still stored.
        QVERIFY(!control<QLineEdit>(w, "txtSplitSize")->isEnabled());
        QVERIFY(!control<QLineEdit>(w, "txtLines")->isEnabled());
        w.close();
    }
    auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Controls/OptSplitBy")).toString(), QStringLiteral("2"));
    QCOMPARE(s->value(QStringLiteral("Controls/CmbSplitSizeUnit")).toString(), QStringLiteral("1"));
    for (auto it = typed.begin(); it != typed.end(); ++it)
        QCOMPARE(s->value(QStringLiteral("Controls/") + it.key()).toString(), it.value());
    {
        MainWindow w(dialogs_);
        QVERIFY(control<QRadioButton>(w, "OptSplitBy", 2)->isChecked());
        // The restored choice has to open its box without a click.
        QVERIFY(control<QLineEdit>(w, "txtSplitParts")->isEnabled());
        QCOMPARE(control<QComboBox>(w, "CmbSplitSizeUnit")->currentIndex(), 1);
        for (auto it = typed.begin(); it != typed.end(); ++it)
            QCOMPARE(control<QLineEdit>(w, it.key())->text(), it.value());
        w.close();
    }
    // A way the window does not have restores the first.
    s->setValue(QStringLiteral("Controls/OptSplitBy"), QStringLiteral("9"));
    // The new window must find the changed number, so it is written out first.
    s->sync();
    MainWindow w(dialogs_);
    QVERIFY(control<QRadioButton>(w, "OptSplitBy", 0)->isChecked());
    // Falling back to way 0 also has to open the box for the number of lines.
    QVERIFY(control<QLineEdit>(w, "txtLines")->isEnabled());
}

// Takes one box through ticked, stored, restored, unticked and stored again, and ends with a text
// that is no tick.
void WindowTest::addedCheckBoxesAreStoredAndRestored()
{
    QFETCH(QString, name);
    // The settings key is the object name behind "Controls/", so renaming a control would lose its
    // stored value.
    const QString key = QStringLiteral("Controls/") + name;
    {
        MainWindow w(dialogs_);
        QVERIFY(!control<QCheckBox>(w, name)->toolTip().isEmpty());
        control<QCheckBox>(w, name)->setChecked(true);
        w.close();
    }
    auto s = env_->settings();
    QCOMPARE(s->value(key).toString(), QStringLiteral("1"));
    {
        MainWindow w(dialogs_);
        QVERIFY(control<QCheckBox>(w, name)->isChecked());
        // Unticking must be written as "0"; if only ticks were stored, the old "1" would stay and
        // the box would come back ticked.
        control<QCheckBox>(w, name)->setChecked(false);
        w.close();
    }
    QCOMPARE(s->value(key).toString(), QStringLiteral("0"));
    // Neither 0 nor 1, so the box falls back to unticked.
    s->setValue(key, QStringLiteral("yes"));
    s->sync();
    MainWindow w(dialogs_);
    QVERIFY(!control<QCheckBox>(w, name)->isChecked());
}

// Sort lines and Remove duplicates have the same field row, so one test serves both and the flag
// picks the panel.
void WindowTest::fieldRowsAndSeedAreReadStoredAndRestored_data()
{
    QTest::addColumn<bool>("sort");
    QTest::newRow("文本行排序") << true;
    QTest::newRow("删除重复行") << false;
}

// 按第 K 列 with its separator (and Sort lines' seed) reach the panel as typed, and come back after a
// restart.
void WindowTest::fieldRowsAndSeedAreReadStoredAndRestored()
{
    QFETCH(bool, sort);
    // The prefix gives the three object names: with "Sort" they are txtSortField, CmbSortSeparator
    // and txtSortSeparator.
    const QString prefix = sort ? QStringLiteral("Sort") : QStringLiteral("Distinct");
    const QString column = QStringLiteral("txt%1Field").arg(prefix);
    const QString list = QStringLiteral("Cmb%1Separator").arg(prefix);
    const QString typed = QStringLiteral("txt%1Separator").arg(prefix);
    // Reads the field entries from the panel the row is about, so the checks below need not tell
    // the two apart.
    const auto fieldOf = [sort](MainWindow& w) {
        return sort ? std::get<SortPanel>(w.sort()->read()).field
                    : std::get<DistinctPanel>(w.distinct()->read()).field;
    };
    {
        MainWindow w(dialogs_);
        // With no column typed the whole line is compared, as before the field row existed.
        QVERIFY(fieldOf(w).wholeLine());
        // The box for a separator of one's own opens only when the list is set to that choice,
        // number 3.
        QVERIFY(!control<QLineEdit>(w, typed)->isEnabled());
        for (const QString& name : {column, list, typed})
            QVERIFY2(!w.findChild<QWidget*>(name)->toolTip().isEmpty(), qPrintable(name));
        QCOMPARE(control<QComboBox>(w, list)->count(), 4);
        control<QLineEdit>(w, column)->setText(QStringLiteral("3"));
        control<QComboBox>(w, list)->setCurrentIndex(1);
        // A copy of the entries as they are now; it does not follow later changes and has to be
        // read again below.
        FieldEntries f = fieldOf(w);
        QCOMPARE(f.column, std::string("3"));
        QCOMPARE(f.separator, FieldChoice::Separator::Comma);
        // The last of the four choices takes the separator from the text box.
        control<QComboBox>(w, list)->setCurrentIndex(3);
        QVERIFY(control<QLineEdit>(w, typed)->isEnabled());
        control<QLineEdit>(w, typed)->setText(QStringLiteral("、"));
        f = fieldOf(w);
        QCOMPARE(f.separator, FieldChoice::Separator::Text);
        // A separator outside ASCII, which reaches the panel as UTF-8 text.
        QCOMPARE(f.separatorText, std::string("、"));
        // Only Sort lines has a shuffle and a seed.
        if (sort) {
            QVERIFY(!control<QLineEdit>(w, "txtSortSeed")->isEnabled());
            control<QCheckBox>(w, "ChkShuffle")->setChecked(true);
            QVERIFY(control<QLineEdit>(w, "txtSortSeed")->isEnabled());
            control<QLineEdit>(w, "txtSortSeed")->setText(QStringLiteral("42"));
            // The seed is passed on as text, like the column number.
            QCOMPARE(std::get<SortPanel>(w.sort()->read()).seed, std::string("42"));
            // The seed is the shuffle's alone: without it the panel reads none.
            control<QCheckBox>(w, "ChkShuffle")->setChecked(false);
            // The text stays in the box all the same: further down the stored seed is still 42.
            QCOMPARE(std::get<SortPanel>(w.sort()->read()).seed, std::string());
        }
        w.close();
    }
    auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Controls/") + column).toString(), QStringLiteral("3"));
    QCOMPARE(s->value(QStringLiteral("Controls/") + list).toString(), QStringLiteral("3"));
    QCOMPARE(s->value(QStringLiteral("Controls/") + typed).toString(), QStringLiteral("、"));
    // Stored although the shuffle is off, so the number is there when the box is ticked again.
    if (sort)
        QCOMPARE(s->value(QStringLiteral("Controls/txtSortSeed")).toString(), QStringLiteral("42"));
    {
        MainWindow w(dialogs_);
        const FieldEntries f = fieldOf(w);
        QCOMPARE(f.column, std::string("3"));
        QCOMPARE(f.separator, FieldChoice::Separator::Text);
        QCOMPARE(f.separatorText, std::string("、"));
        // Choice 3 was restored, so its text box must be open without the user touching the list.
        QVERIFY(control<QLineEdit>(w, typed)->isEnabled());
        if (sort)
            QCOMPARE(control<QLineEdit>(w, "txtSortSeed")->text(), QStringLiteral("42"));
    }
    // A list index this version does not have is TAB.
    s->setValue(QStringLiteral("Controls/") + list, QStringLiteral("7"));
    s->sync();
    MainWindow w(dialogs_);
    // The stored text "、" is still in the settings but no longer in use, since the fallback is
    // TAB.
    QCOMPARE(fieldOf(w).separator, FieldChoice::Separator::Tab);
}

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
