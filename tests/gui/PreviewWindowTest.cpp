// The preview window: what it shows of each file (the list's words, the diff with its numbers, marks and
// changed words, the first lines of a reordering, the files a job would write, the changes left out), and
// what "应用" checks before it lets the job run.
#include "WindowTestSupport.h"

#include "gui/InlineChanges.h"
#include "gui/PreviewDialog.h"
#include "gui/panels/CommandPanels.h"
#include "platform/Paths.h"
#include "textio/NumberText.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// The line builders give both numbers to a context line, because it stands in the old file and in
// the new one. The two numbers differ as soon as lines above it were removed or added.
DiffLine context(std::uint64_t oldNumber, std::uint64_t newNumber, const char* text)
{
    return {DiffLine::Kind::Context, oldNumber, newNumber, text};
}
DiffLine removed(std::uint64_t oldNumber, const char* text)
{
    // 0 stands for "no line there": a removed line has no place in the new file, so its second
    // number column is shown blank.
    return {DiffLine::Kind::Removed, oldNumber, 0, text};
}
DiffLine added(std::uint64_t newNumber, const char* text)
{
    // The mirror case of removed(): the old number is 0 and its column stays blank.
    return {DiffLine::Kind::Added, 0, newNumber, text};
}

// Builds a FilePreview of a changed file and takes its removed and added figures from the lines
// given. The changed figure, the forms and the identity keep their defaults, so a test that needs
// other values sets them on the result.
FilePreview changedFile(std::string path, std::vector<DiffLine> lines)
{
    FilePreview f;
    f.path = std::move(path);
    f.outcome = FilePreview::Outcome::Changed;
    for (const DiffLine& l : lines) {
        // A comparison adds 1 or 0, so a line is counted under its own kind and a context line
        // under neither.
        f.removed += l.kind == DiffLine::Kind::Removed;
        f.added += l.kind == DiffLine::Kind::Added;
    }
    // The move comes after the loop, which still reads the lines.
    f.lines = std::move(lines);
    return f;
}

// A plain text box keeps one block per line. A document has at least one block even when it is
// empty, so an empty box gives a list with one empty string and not an empty list.
QStringList blockTexts(const QPlainTextEdit& box)
{
    QStringList texts;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts;
}

// The stretches of a shown line that have a background of their own: the changed words.
QStringList markedWords(const QTextBlock& block)
{
    QStringList words;
    // A fragment is a run of characters that share one format, so a marked word comes out whole.
    // Only character formats are looked at here: the colour of a whole removed or added line
    // belongs to the block format and doesn't count as a mark.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().background().style() != Qt::NoBrush)
            words << f.text();
    }
    return words;
}

// Cuts the spans out of the text they were computed for. Start and length count the QString's
// UTF-16 units, so a character outside the BMP takes two of them.
QStringList spanTexts(const QString& text, const QList<TextSpan>& spans)
{
    QStringList out;
    for (const TextSpan& s : spans)
        out << text.mid(s.start, s.length);
    return out;
}

// Reads one column of the top-level rows in the order shown. Child items would not be seen.
QStringList rowTexts(const QTreeWidget& list, int column)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts << list.topLevelItem(i)->text(column);
    return texts;
}

// The identity of the file as it is on disk now. Calling this before or after a write is what
// decides whether a FilePreview made with it counts as out of date.
platform::FileId identityOf(const QString& path)
{
    std::error_code ec;
    const platform::FileStatus status = platform::status(platform::pathOf(path.toStdString()), ec);
    // This helper returns a value, so QVERIFY, which leaves a function with a plain return,
    // doesn't fit here. qFatal ends the whole test program instead of going on with a meaningless
    // identity.
    if (ec)
        qFatal("no status of %s", qPrintable(path));
    return status.id;
}

// What a preview window showed when it opened, before the test closed or applied it.
struct Seen
{
    int opened = 0;
    QString title;
    QString summary;
    QStringList paths; // the list's first column
    QStringList words; // its second
    QStringList diff;  // the selected file's diff, line by line
    QStringList markedInFirstLine;
    QString page;    // the object name of what shows the selected file
    QString heading; // the selected file's heading
    QString before;  // the first lines of the file and of the result, side by side
    QString after;
    QStringList newFiles; // the files the job would write, by name
};

// A handler for the preview window: notes what it shows, then does what act does (by default it clicks
// "关闭"), and answers as the window would.
std::function<int(QDialog&)> look(Seen& seen, std::function<void(QDialog&)> act = {})
{
    // The Seen is held by reference and has to live as long as the handler can be called, while
    // act is copied into the handler. All controls are read before act runs, since act may close
    // the window or change what it shows.
    return [&seen, act](QDialog& dialog) {
        // Counted and not just flagged, so a test can tell no window (0) from one window and from
        // a second that should not have come.
        ++seen.opened;
        seen.title = dialog.windowTitle();
        seen.summary = control<QLabel>(dialog, "lblPreviewSummary")->text();
        auto* list = control<QTreeWidget>(dialog, "lstPreviewFiles");
        seen.paths = rowTexts(*list, 0);
        seen.words = rowTexts(*list, 1);
        auto* diff = control<QPlainTextEdit>(dialog, "txtPreviewDiff");
        // This is the diff box whichever page is on top. The page noted below tells a test whether
        // the diff is what the user would have seen.
        seen.diff = blockTexts(*diff);
        seen.markedInFirstLine = markedWords(diff->document()->firstBlock());
        seen.page = control<QStackedWidget>(dialog, "stkPreviewDetail")->currentWidget()->objectName();
        seen.heading = control<QLabel>(dialog, "lblPreviewFile")->text();
        seen.before = control<QPlainTextEdit>(dialog, "txtPreviewBefore")->toPlainText();
        seen.after = control<QPlainTextEdit>(dialog, "txtPreviewAfter")->toPlainText();
        // Names are appended and not assigned, unlike the other lists, so a Seen used for two
        // windows would hold the files of both. The folder is dropped because it is a temporary
        // one with a different name on each run.
        for (const QString& made : rowTexts(*control<QTreeWidget>(dialog, "lstPreviewNewFiles"), 0))
            seen.newFiles << QFileInfo(made).fileName();
        if (act)
            act(dialog);
        else
            control<QPushButton>(dialog, "CmdPreviewClose")->click();
        // The click has set the result by now: Accepted after an "应用" that went through, Rejected
        // after "关闭". If act leaves the window open, the result is still the one a new dialog
        // starts with, which is Rejected.
        return dialog.result();
    };
}

// Has the signature look() wants for its act, so it can be passed by name. It doesn't check that
// the window accepted, because "应用" may ask a question first and stay open.
void clickApply(QDialog& dialog)
{
    control<QPushButton>(dialog, "CmdPreviewApply")->click();
}

QStringList folderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a temporary file or backup left beside the
    // tested files shows up in the comparison. Sorting by name lets the result be compared with a
    // fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The position of a command's radio button in the OptCommand group is looked up by panel type, so
// the tests don't depend on the order of the commands. It is an int because control() is given the
// index as one.
const int kDelete = static_cast<int>(panelIndex<DeletePanel>());
const int kReplace = static_cast<int>(panelIndex<ReplacePanel>());
const int kFind = static_cast<int>(panelIndex<FindPanel>());

// Delete lines with the key given, or Replace text of foo with bar.
void chooseCommand(MainWindow& w, const QString& command, const QString& key = QStringLiteral("drop"))
{
    // The key parameter has no effect on this branch: replace uses foo and bar in each test. A
    // command name other than "replace" falls through to delete.
    if (command == QLatin1String("replace")) {
        control<QRadioButton>(w, "OptCommand", kReplace)->click();
        control<QLineEdit>(w, "txtReplaceKey")->setText(QStringLiteral("foo"));
        control<QLineEdit>(w, "txtReplaceWith")->setText(QStringLiteral("bar"));
        return;
    }
    control<QRadioButton>(w, "OptCommand", kDelete)->click();
    // Deleting has more than one way to pick its lines. This option makes the key decide, so with
    // the default key a line such as "drop me" goes and "keep 1" stays.
    control<QRadioButton>(w, "OptDelLineByStr")->click();
    control<QLineEdit>(w, "txtDelKey")->setText(key);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot named like it, which then runs once per row, with init() before and cleanup() after
// each row. The first group builds PreviewDialog from hand-made FilePreview values. The second
// group goes through the buttons of MainWindow and real files.
class PreviewWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changedWordsAreFoundWordByWord_data();
    void changedWordsAreFoundWordByWord();
    void diffShowsNumbersMarksAndGaps();
    void changedLinesMarkTheirChangedWords();
    void changesLeftOutAreCounted();
    void listSaysWhatWouldHappenToEachFile_data();
    void listSaysWhatWouldHappenToEachFile();
    void summaryCountsTheOutcomes();
    void reorderingShowsTheFirstLinesOfBoth();
    void writtenFilesAreListedWithTheirSizes();
    void controlCharactersAndLongLinesAreShownReadably();
    void applyIsOfferedOnlyWhenSomethingWouldChange();
    void applyAsksAboutFilesChangedSinceThePreview_data();
    void applyAsksAboutFilesChangedSinceThePreview();

    // The preview in the real window, run by the real job.
    void previewButtonIsOfferedBesideRunForEveryWritingCommand();
    void previewShowsTheChangesAndCloseTouchesNoFile_data();
    void previewShowsTheChangesAndCloseTouchesNoFile();
    void applyRunsTheJobPreviewed();
    void applyAfterAFileChangedAsksAndHonoursTheAnswer_data();
    void applyAfterAFileChangedAsksAndHonoursTheAnswer();
    void cancelDuringAPreviewOpensNothingAndTouchesNoFile();
    void aLargeChangeIsCutWithTheCountOfWhatIsLeftOut();
    void everyWritingCommandPreviewsInItsOwnWay_data();
    void everyWritingCommandPreviewsInItsOwnWay();

private:
    // Usable only between init() and cleanup(), while dir_ exists. The file itself need not exist.
    QString path(const QString& name) const { return dir_->filePath(name); }

    std::unique_ptr<TestEnvironment> env_;
    // Handed to the windows under test in place of real message boxes. It keeps the messages and
    // questions they raise, gives the answers set in questionAnswers and passes a preview window
    // to execHandlers.
    std::unique_ptr<FakeDialogs> dialogs_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Fresh objects for each test and each data row, so messages, prepared answers and files of one
// row can't reach the next.
void PreviewWindowTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    dialogs_ = std::make_unique<FakeDialogs>();
    dir_ = std::make_unique<QTemporaryDir>();
}

// Runs after a failed test as well, and takes things down in the reverse order of init(). The
// windows are local to the test functions, so they are gone before the FakeDialogs they were
// given.
void PreviewWindowTest::cleanup()
{
    dir_.reset();
    dialogs_.reset();
    env_.reset();
}

void PreviewWindowTest::changedWordsAreFoundWordByWord_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The two lists hold the marked texts in order: gone from the line before, come from the line
    // after. An empty list means that side has no mark at all.
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("come");
    QTest::newRow("one word") << "the quick fox"
                              << "the slow fox" << QStringList{"quick"} << QStringList{"slow"};
    // The unchanged " bar " in the middle splits the change, so each side has two marks instead of
    // one that runs from the first foo to the last.
    QTest::newRow("two places, the words between kept")
        << "foo bar foo"
        << "baz bar baz" << QStringList{"foo", "foo"} << QStringList{"baz", "baz"};
    QTest::newRow("a word is not split into letters") << "food"
                                                      << "foot" << QStringList{"food"} << QStringList{"foot"};
    // Han text has no spaces between words, so each Han character counts as a word. Otherwise the
    // whole of "调用foo函数" would be one word and be marked from end to end.
    QTest::newRow("Han characters one by one") << "调用foo函数"
                                               << "调用bar函数" << QStringList{"foo"} << QStringList{"bar"};
    QTest::newRow("Han within a phrase") << "第一行文字"
                                         << "第二行文字" << QStringList{"一"} << QStringList{"二"};
    // Either space beside b could be the new one. The row fixes the choice: the space after a is
    // kept, so the mark is "b " and not " b".
    QTest::newRow("inserted only") << "a c"
                                   << "a b c" << QStringList{} << QStringList{"b "};
    // The comma, the space and the word are separate pieces, but they follow each other without a
    // break and so make one mark.
    QTest::newRow("removed at the end") << "keep, drop"
                                        << "keep" << QStringList{", drop"} << QStringList{};
    // Punctuation is compared sign by sign. Of the "==" one sign matches the old "=" and only the
    // other is marked, which leaves " = ;" common to both lines.
    QTest::newRow("each change marked on its own")
        << "x = 1;"
        << "y == 2;" << QStringList{"x", "1"} << QStringList{"y", "=", "2"};
    // The two faces share their first UTF-16 unit and differ only in the second. Comparing unit by
    // unit would mark half a character, so the pair has to be treated as one.
    QTest::newRow("a character outside the BMP is one") << "a😀b"
                                                        << "a😁b" << QStringList{"😀"} << QStringList{"😁"};
    QTest::newRow("the same line") << "same"
                                   << "same" << QStringList{} << QStringList{};
    // Lines of hundreds of words: compared only by their common start and end, so the stretch between the
    // first change and the last is one mark.
    QStringList words, changed;
    for (int i = 0; i < 400; ++i)
        words << QStringLiteral("w%1").arg(i);
    changed = words;
    // The changes are at words 10 and 390. The one stretch covers both ends, 390 - 10 + 1 = 381
    // words, which is the count given to mid() in the row below.
    changed[10] = QStringLiteral("X");
    changed[390] = QStringLiteral("Y");
    QTest::newRow("long lines, one stretch") << words.join(QLatin1Char(' ')) << changed.join(QLatin1Char(' '))
                                             << QStringList{words.mid(10, 381).join(QLatin1Char(' '))}
                                             << QStringList{changed.mid(10, 381).join(QLatin1Char(' '))};
    // With no common piece to keep, each line is one mark from its first character to its last.
    QTest::newRow("nothing in common") << "abc"
                                       << "xyz" << QStringList{"abc"} << QStringList{"xyz"};
}

void PreviewWindowTest::changedWordsAreFoundWordByWord()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, come);
    const InlineChanges changes = inlineChanges(before, after);
    QCOMPARE(spanTexts(before, changes.removed), gone);
    QCOMPARE(spanTexts(after, changes.added), come);
    // What is not marked is common to both, in order.
    QString keptBefore = before, keptAfter = after;
    // Removing from the last span to the first keeps the earlier starts valid. In "foo bar foo"
    // the spans start at 0 and 8: taking out the one at 0 first would shift the other to 5. The
    // index is signed, so the loop ends on an empty list too.
    for (qsizetype i = changes.removed.size() - 1; i >= 0; --i)
        keptBefore.remove(changes.removed[i].start, changes.removed[i].length);
    for (qsizetype i = changes.added.size() - 1; i >= 0; --i)
        keptAfter.remove(changes.added[i].start, changes.added[i].length);
    // For the same row both sides are now " bar ". A span that is too short, too long or in the
    // wrong place would leave different texts here even if its own text looked right.
    QCOMPARE(keptBefore, keptAfter);
}

void PreviewWindowTest::diffShowsNumbersMarksAndGaps()
{
    // Two hunks of a file of 120 lines: line 3 deleted, line 100 replaced by two lines.
    FilePreview f = changedFile(
        "/data/a.txt", {context(1, 1, "one"), context(2, 2, "two"), removed(3, "three"),
                        context(4, 3, "four"), context(99, 98, "ninety-nine"), removed(100, "hundred"),
                        added(99, "HUNDRED"), added(100, "and one"), context(101, 101, "after")});
    // The list handed over has no entry for the gap. The window has to find it from the numbers,
    // which jump from 4 to 99 in the old file and from 3 to 98 in the new one.
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("特定行删除"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("预览：特定行删除"));
    auto* stack = control<QStackedWidget>(dialog, "stkPreviewDetail");
    auto* diff = control<QPlainTextEdit>(dialog, "txtPreviewDiff");
    QCOMPARE(stack->currentWidget(), diff);
    // Each row is the old number, the new number, the mark and the text. Both number columns are
    // three wide because the largest number, 101, has three digits. At 100 to 101 nothing is left
    // out, so only one "⋯" appears.
    QCOMPARE(blockTexts(*diff), (QStringList{
                                    "  1   1   one",
                                    "  2   2   two",
                                    "  3     - three",
                                    "  4   3   four",
                                    "⋯",
                                    " 99  98   ninety-nine",
                                    "100     - hundred",
                                    "     99 + HUNDRED",
                                    "    100 + and one",
                                    "101 101   after",
                                }));
    // Removed and added lines are coloured, each kind its own way; context lines are not.
    const auto background = [&](int block) {
        // The colour of a whole line is in its block format, apart from the character formats that
        // markedWords() reads. Block numbers count the shown rows from 0: 2 and 6 are removed
        // lines, 4 is the gap, 7 and 8 are added lines.
        return diff->document()->findBlockByNumber(block).blockFormat().background();
    };
    QCOMPARE(background(0).style(), Qt::NoBrush);
    QCOMPARE(background(3).style(), Qt::NoBrush);
    QVERIFY(background(2).style() != Qt::NoBrush);
    QVERIFY(background(7).style() != Qt::NoBrush);
    QCOMPARE(background(2).color(), background(6).color());
    QCOMPARE(background(7).color(), background(8).color());
    QVERIFY(background(2).color() != background(7).color());
    QVERIFY(background(4).color() != background(2).color()); // the gap, in a colour of its own
    // This preview has no encoding or line ending set, so the heading is the path alone, without a
    // second line for the form.
    QCOMPARE(control<QLabel>(dialog, "lblPreviewFile")->text(),
             QDir::toNativeSeparators(QStringLiteral("/data/a.txt")));
}

void PreviewWindowTest::changedLinesMarkTheirChangedWords()
{
    // Replace text pairs each removed line with the added line that follows it, the way diff -u groups them:
    // removed lines first, then their replacements.
    FilePreview f =
        changedFile("b.txt", {removed(1, "Foo foo food"), removed(2, "调用foo函数"), added(1, "Foo bar food"),
                              added(2, "调用bar函数"), context(3, 3, "none"),
                              removed(4, "a lone removed line"), context(5, 4, "end")});
    // Rows 0 and 1 are the removed lines, rows 2 and 3 their replacements. The pairs go by
    // position within the group, so row 0 is compared with row 2 and row 1 with row 3.
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("文本替换"));
    const QTextDocument* doc = control<QPlainTextEdit>(dialog, "txtPreviewDiff")->document();
    // Only the middle word differs between "Foo foo food" and "Foo bar food". The words that
    // merely look like it, Foo and food, are equal on both sides and stay unmarked.
    QCOMPARE(markedWords(doc->findBlockByNumber(0)), QStringList{"foo"});
    QCOMPARE(markedWords(doc->findBlockByNumber(1)), QStringList{"foo"});
    QCOMPARE(markedWords(doc->findBlockByNumber(2)), QStringList{"bar"});
    QCOMPARE(markedWords(doc->findBlockByNumber(3)), QStringList{"bar"});
    QCOMPARE(markedWords(doc->findBlockByNumber(4)), QStringList{});
    // A removed line with nothing in its place is marked as a line, not word by word.
    QCOMPARE(markedWords(doc->findBlockByNumber(5)), QStringList{});
    QVERIFY(doc->findBlockByNumber(5).text().endsWith(QStringLiteral("- a lone removed line")));
}

void PreviewWindowTest::changesLeftOutAreCounted()
{
    FilePreview f = changedFile("big.txt", {removed(1, "x"), removed(2, "x")});
    // Replaces the 2 that changedFile() counted. The figures have to agree: 2 lines shown and
    // 12,000 left out make 12,002 removed.
    f.removed = 12'002;
    f.omitted = 12'000;
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("特定行删除"));
    const QStringList shown = blockTexts(*control<QPlainTextEdit>(dialog, "txtPreviewDiff"));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), QStringLiteral("…还有 12,000 处修改"));
    // The list uses the total and not the number of lines at hand, so cutting the diff doesn't
    // make the change look smaller.
    QCOMPARE(control<QTreeWidget>(dialog, "lstPreviewFiles")->topLevelItem(0)->text(1),
             QStringLiteral("删除 12,002 行"));
}

void PreviewWindowTest::listSaysWhatWouldHappenToEachFile_data()
{
    // The outcome goes through the table as an int and is cast back to the enum by the test.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QList<quint64>>("figures"); // removed, changed, added
    QTest::addColumn<QString>("formBefore");
    QTest::addColumn<QString>("formAfter");
    QTest::addColumn<QStringList>("creates"); // path:lines:bytes
    QTest::addColumn<bool>("reordered");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("words");
    const int changed = static_cast<int>(FilePreview::Outcome::Changed);
    const int unchanged = static_cast<int>(FilePreview::Outcome::Unchanged);
    const int skipped = static_cast<int>(FilePreview::Outcome::Skipped);
    const int creates = static_cast<int>(FilePreview::Outcome::Creates);
    const QList<quint64> none{0, 0, 0};
    // The empty columns matter as much as the filled ones: a figure of 0, an empty form or an
    // empty note adds nothing to the words.
    QTest::newRow("lines removed") << changed << QList<quint64>{3, 0, 0} << ""
                                   << "" << QStringList{} << false << ""
                                   << "删除 3 行";
    // The parts come in a fixed order, removed, changed, added, and large numbers are grouped by
    // thousands.
    QTest::newRow("every figure") << changed << QList<quint64>{1, 2'500, 4} << ""
                                  << "" << QStringList{} << false << ""
                                  << "删除 1 行，修改 2,500 行，新增 4 行";
    QTest::newRow("form only") << changed << none << "GB18030，CR LF"
                               << "UTF-8，LF" << QStringList{} << false << ""
                               << "GB18030，CR LF → UTF-8，LF";
    // The form is mentioned only when it differs. With the same one before and after, just the
    // figure is left.
    QTest::newRow("same form, lines changed") << changed << QList<quint64>{0, 2, 0} << "UTF-8，LF"
                                              << "UTF-8，LF" << QStringList{} << false << ""
                                              << "修改 2 行";
    QTest::newRow("reordered") << changed << none << ""
                               << "" << QStringList{} << true << ""
                               << "行的顺序改变";
    QTest::newRow("left as it is") << unchanged << none << ""
                                   << "" << QStringList{} << false << ""
                                   << "无变化";
    QTest::newRow("skipped with its reason") << skipped << none << ""
                                             << "" << QStringList{} << false << "看起来不是文本文件，未作改动"
                                             << "跳过：看起来不是文本文件，未作改动";
    // 3584 bytes / 1024 = 3.5 KiB. A single output is named with its full path, lines and size,
    // while a split names its pieces without their folder.
    QTest::newRow("merged output") << creates << none << ""
                                   << "" << QStringList{"/out/all.txt:1234:3584"} << false << ""
                                   << "写出 /out/all.txt（1,234 行，3.5 KiB）";
    QTest::newRow("two pieces") << creates << none << ""
                                << "" << QStringList{"/out/a_1.txt:10:20", "/out/a_2.txt:5:10"} << false << ""
                                << "拆分为 2 个文件：a_1.txt、a_2.txt";
    // Two pieces are both named, as in the row above. With three, only the first and the last are,
    // joined by "…", so the words stay short however many pieces there are.
    QTest::newRow("many pieces") << creates << none << ""
                                 << ""
                                 << QStringList{"/out/a_1.txt:10:20", "/out/a_2.txt:10:20",
                                                "/out/a_3.txt:1:2"}
                                 << false << ""
                                 << "拆分为 3 个文件：a_1.txt … a_3.txt";
}

void PreviewWindowTest::listSaysWhatWouldHappenToEachFile()
{
    QFETCH(int, outcome);
    QFETCH(QList<quint64>, figures);
    QFETCH(QString, formBefore);
    QFETCH(QString, formAfter);
    QFETCH(QStringList, creates);
    QFETCH(bool, reordered);
    QFETCH(QString, note);
    QFETCH(QString, words);
    FilePreview f;
    f.path = "/data/in.txt";
    f.outcome = static_cast<FilePreview::Outcome>(outcome);
    f.removed = figures[0];
    f.changed = figures[1];
    f.added = figures[2];
    f.formBefore = formBefore.toStdString();
    f.formAfter = formAfter.toStdString();
    for (const QString& c : creates) {
        // Splitting at the colon works because the paths in the table have no drive letter.
        const QStringList parts = c.split(QLatin1Char(':'));
        // The table writes lines before bytes but the struct takes path, bytes, lines, so parts 2
        // and 1 change places here.
        f.creates.push_back({parts[0].toStdString(), parts[2].toULongLong(), parts[1].toULongLong()});
    }
    if (reordered) {
        // There is no flag for a reordering: the first lines being there is what makes the window
        // treat the change as one.
        f.firstBefore = {"b", "a"};
        f.firstAfter = {"a", "b"};
    }
    f.note = note.toStdString();
    // The expected words are written with forward slashes and turned into the platform's form. The
    // function and the list row below have to give the same text.
    QCOMPARE(previewOutcomeText(f), QDir::toNativeSeparators(words));
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("x"));
    auto* list = control<QTreeWidget>(dialog, "lstPreviewFiles");
    QCOMPARE(rowTexts(*list, 0), QStringList{QDir::toNativeSeparators(QStringLiteral("/data/in.txt"))});
    QCOMPARE(rowTexts(*list, 1), QStringList{QDir::toNativeSeparators(words)});
}

void PreviewWindowTest::summaryCountsTheOutcomes()
{
    FilePreview a = changedFile("a", {removed(1, "x")});
    FilePreview same;
    // Only the path is set: a FilePreview starts out as Unchanged, which is what the summary
    // counts it as.
    same.path = "b";
    FilePreview skipped;
    skipped.path = "c";
    skipped.outcome = FilePreview::Outcome::Skipped;
    FilePreview split;
    split.path = "d";
    split.outcome = FilePreview::Outcome::Creates;
    split.creates = {{"d_1", 1, 1}, {"d_2", 1, 1}};
    // The entries give 2 changed, 2 unchanged and 1 skipped. The one split adds 2 to the new
    // files, because the files it would write are counted and not the file it reads.
    PreviewDialog dialog(*dialogs_, {same, a, a, skipped, split, same}, QStringLiteral("x"));
    QCOMPARE(control<QLabel>(dialog, "lblPreviewSummary")->text(),
             QStringLiteral("将改动 2 个文件，将新建 2 个文件；2 个无变化，1 个跳过"));
    // The first file worth seeing is the one shown.
    QCOMPARE(control<QTreeWidget>(dialog, "lstPreviewFiles")->currentItem()->text(0), QStringLiteral("a"));
    // With nothing to change or write, the first half becomes a plain statement. A count of 0,
    // here the skipped files, is left out instead of being shown as zero.
    QCOMPARE(previewSummaryText({same}), QStringLiteral("不会改动或新建任何文件；1 个无变化"));
    // Selecting a file left alone says so instead of showing a diff.
    auto* list = control<QTreeWidget>(dialog, "lstPreviewFiles");
    // Row 0 is an unchanged file. The window opened on row 1, so this really moves the selection
    // and makes the detail side switch pages.
    list->setCurrentItem(list->topLevelItem(0));
    QCOMPARE(control<QStackedWidget>(dialog, "stkPreviewDetail")->currentWidget(),
             control<QLabel>(dialog, "lblPreviewNote"));
    QCOMPARE(control<QLabel>(dialog, "lblPreviewNote")->text(),
             QStringLiteral("无变化：这个文件将保持原样。"));
}

void PreviewWindowTest::reorderingShowsTheFirstLinesOfBoth()
{
    FilePreview f;
    f.path = "s.txt";
    f.outcome = FilePreview::Outcome::Changed;
    f.firstBefore = {"pear", "apple", "fig"};
    f.firstAfter = {"apple", "fig", "pear"};
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("文本行排序"));
    QCOMPARE(control<QStackedWidget>(dialog, "stkPreviewDetail")->currentIndex(), 1);
    // The 3 is the number of lines handed over.
    QCOMPARE(control<QLabel>(dialog, "lblPreviewBefore")->text(), QStringLiteral("原文件的前 3 行"));
    QCOMPARE(control<QLabel>(dialog, "lblPreviewAfter")->text(), QStringLiteral("结果的前 3 行"));
    // The numbers are positions within each box, counted from 1, and don't travel with the lines:
    // pear is 1 before and 3 after.
    QCOMPARE(control<QPlainTextEdit>(dialog, "txtPreviewBefore")->toPlainText(),
             QStringLiteral("1  pear\n2  apple\n3  fig"));
    QCOMPARE(control<QPlainTextEdit>(dialog, "txtPreviewAfter")->toPlainText(),
             QStringLiteral("1  apple\n2  fig\n3  pear"));
}

void PreviewWindowTest::writtenFilesAreListedWithTheirSizes()
{
    FilePreview f;
    f.path = "/data/log.txt";
    f.outcome = FilePreview::Outcome::Creates;
    // Each entry is path, bytes, lines. The list shows path, lines, size, so the last two appear
    // in the other order.
    f.creates = {{"/out/log_1.txt", 2048, 100}, {"/out/log_2.txt", 10, 1}};
    PreviewDialog dialog(*dialogs_, {f}, QStringLiteral("文本文件拆分"));
    auto* made = control<QTreeWidget>(dialog, "lstPreviewNewFiles");
    QCOMPARE(control<QStackedWidget>(dialog, "stkPreviewDetail")->currentWidget(), made);
    QCOMPARE(rowTexts(*made, 0), (QStringList{QDir::toNativeSeparators(QStringLiteral("/out/log_1.txt")),
                                              QDir::toNativeSeparators(QStringLiteral("/out/log_2.txt"))}));
    QCOMPARE(rowTexts(*made, 1), (QStringList{"100", "1"}));
    // 2048 / 1024 gives 2.0 KiB with one decimal, while 10 stays a plain byte count.
    QCOMPARE(rowTexts(*made, 2), (QStringList{"2.0 KiB", "10 字节"}));
}

void PreviewWindowTest::controlCharactersAndLongLinesAreShownReadably()
{
    // A carriage return and an escape are replaced by visible symbols, since in the box they would
    // break the line or vanish. The tab stays a tab.
    QCOMPARE(shownLine("a\tb\rc\x1b"), QStringLiteral("a\tb␍c␛"));
    QCOMPARE(shownLine("中文"), QStringLiteral("中文"));
    // The exact cut is left open: the test asks only for far fewer than 100,000 characters and an
    // ellipsis at the end to show that more follows.
    const QString longLine = shownLine(std::string(100'000, 'x'));
    QVERIFY(longLine.size() < 5'000);
    QVERIFY(longLine.endsWith(QStringLiteral("x…")));
}

void PreviewWindowTest::applyIsOfferedOnlyWhenSomethingWouldChange()
{
    FilePreview same;
    same.path = "a";
    FilePreview skipped;
    skipped.path = "b";
    skipped.outcome = FilePreview::Outcome::Skipped;
    // Files that stay as they are and files that are skipped both leave the job nothing to do, so
    // the button is disabled.
    PreviewDialog nothing(*dialogs_, {same, skipped}, QStringLiteral("x"));
    QVERIFY(!control<QPushButton>(nothing, "CmdPreviewApply")->isEnabled());
    // One changed file is enough, whatever the others are.
    PreviewDialog something(*dialogs_, {same, changedFile("c", {removed(1, "x")})}, QStringLiteral("x"));
    QVERIFY(control<QPushButton>(something, "CmdPreviewApply")->isEnabled());
    // "关闭" rejects: the caller runs nothing.
    something.show();
    control<QPushButton>(something, "CmdPreviewClose")->click();
    QCOMPARE(something.result(), int(QDialog::Rejected));
}

void PreviewWindowTest::applyAsksAboutFilesChangedSinceThePreview_data()
{
    QTest::addColumn<QString>("change"); // what happens to b.txt after the preview
    // The answer is false in the row where no question is expected. Should the window ask all the
    // same, it would be told to stop, and the accepted check would fail as well.
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("nothing changed") << "" << false << false << true;
    QTest::newRow("written again, go on") << "write" << true << true << true;
    QTest::newRow("written again, stop") << "write" << false << true << false;
    QTest::newRow("removed, stop") << "remove" << false << true << false;
}

void PreviewWindowTest::applyAsksAboutFilesChangedSinceThePreview()
{
    QFETCH(QString, change);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    writeFile(a, "one\n");
    writeFile(b, "two\n");
    std::vector<FilePreview> files;
    for (const QString& path : {a, b}) {
        // The diff line doesn't match the files' text and needn't: what "应用" compares is the
        // identity and not the content.
        FilePreview f = changedFile(path.toStdString(), {removed(1, "x")});
        // Taken after the file is written and before the change below, so it stands for the state
        // the preview was made from.
        f.identity = identityOf(path);
        files.push_back(f);
    }
    // The new text is longer than the old one, so the file differs in size and not only in its
    // time. An empty change touches nothing.
    if (change == QLatin1String("write"))
        writeFile(b, "two, longer now\n");
    else if (change == QLatin1String("remove"))
        QVERIFY(QFile::remove(b));
    dialogs_->questionAnswers = {answer};
    PreviewDialog dialog(*dialogs_, files, QStringLiteral("x"));
    dialog.show();
    control<QPushButton>(dialog, "CmdPreviewApply")->click();
    QCOMPARE(dialogs_->questions.size(), asked ? 1 : 0);
    if (asked) {
        const QString q = dialogs_->questions.first();
        // Just the changed file is named. a.txt is as it was previewed and must not be in the
        // question, which is also why the count in its first words is 1.
        QVERIFY2(q.contains(QStringLiteral("“%1”").arg(QDir::toNativeSeparators(b))), qPrintable(q));
        QVERIFY2(!q.contains(QDir::toNativeSeparators(a)), qPrintable(q));
        QVERIFY2(q.startsWith(QStringLiteral("以下 1 个文件在预览之后被改动过")), qPrintable(q));
    }
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // Accepting hides the window. After a "no" it stays open with the preview still in it, so the
    // user can look again or close it.
    QCOMPARE(dialog.isVisible(), !accepted);
}

void PreviewWindowTest::previewButtonIsOfferedBesideRunForEveryWritingCommand()
{
    MainWindow w(*dialogs_);
    w.show();
    // A keyboard shortcut reaches only the active window, so Ctrl+P further down needs this wait.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* preview = control<QPushButton>(w, "CmdPreview");
    QCOMPARE(preview->text(), QStringLiteral("预览"));
    QCOMPARE(preview->parentWidget(), control<QPushButton>(w, "CmdDo")->parentWidget());
    QVERIFY(preview->toolTip().contains(QStringLiteral("Ctrl+P")));
    for (int i = 0; i < static_cast<int>(kCommandCount); ++i) {
        control<QRadioButton>(w, "OptCommand", i)->click();
        // Find is the one command without a preview, as it writes no files to preview.
        QCOMPARE(preview->isEnabled(), i != kFind);
    }
    // An empty list is refused as "处理" refuses it; no preview opens.
    chooseCommand(w, QStringLiteral("delete"));
    Seen seen;
    // The handler is set although no window is expected, so that one opening by mistake would be
    // counted. It isn't used up by the refused click and serves the Ctrl+P preview below.
    dialogs_->execHandlers = {look(seen)};
    preview->click();
    // waitForJob() has to succeed here although the refused click starts no job.
    QVERIFY(waitForJob(w));
    QCOMPARE(dialogs_->messages(), QStringList{QStringLiteral("没有需要处理的文件！")});
    QCOMPARE(seen.opened, 0);
    // Ctrl+P previews as the button does.
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, "keep\ndrop\n");
    w.appendFiles({a});
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(waitForJob(w));
    QCOMPARE(seen.opened, 1);
    QCOMPARE(seen.title, QStringLiteral("预览：特定行删除"));
    QCOMPARE(readFile(a), QByteArray("keep\ndrop\n"));
    // Both buttons have to be usable again once the preview's job is over, not only after a real
    // run.
    QVERIFY(preview->isEnabled());
    QVERIFY(control<QPushButton>(w, "CmdDo")->isEnabled());
}

void PreviewWindowTest::previewShowsTheChangesAndCloseTouchesNoFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QStringList>("diff");
    QTest::addColumn<QStringList>("marked");
    // The numbers have one digit, so each column is one wide. The first shown line is a context
    // line, which has no marked words.
    QTest::newRow("delete by key") << "delete" << QByteArray("keep 1\ndrop me\nkeep 2\n") << "删除 1 行"
                                   << QStringList{"1 1   keep 1", "2   - drop me", "3 2   keep 2"}
                                   << QStringList{};
    // The search respects case and doesn't ask for whole words: Foo stays, and food becomes bard.
    // A removed line and its replacement count as one changed line, so four coloured rows read "修改
    // 2 行". The line endings are not part of the shown text.
    QTest::newRow("replace") << "replace" << QByteArray("Foo foo food\r\n调用foo函数\r\nnone\r\n")
                             << "修改 2 行"
                             << QStringList{"1   - Foo foo food", "2   - 调用foo函数", "  1 + Foo bar bard",
                                            "  2 + 调用bar函数", "3 3   none"}
                             << QStringList{"foo", "food"};
}

void PreviewWindowTest::previewShowsTheChangesAndCloseTouchesNoFile()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    QFETCH(QString, words);
    QFETCH(QStringList, diff);
    QFETCH(QStringList, marked);
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeFile(a, content);
    // This text holds neither drop nor foo, so the file comes out unchanged under both commands.
    writeFile(b, "nothing here\n");
    MainWindow w(*dialogs_);
    w.appendFiles({a, b});
    chooseCommand(w, command);
    Seen seen;
    dialogs_->execHandlers = {look(seen)};
    control<QPushButton>(w, "CmdPreview")->click();
    QVERIFY(waitForJob(w));
    QCOMPARE(seen.opened, 1);
    QCOMPARE(seen.paths, (QStringList{QDir::toNativeSeparators(a), QDir::toNativeSeparators(b)}));
    QCOMPARE(seen.words, (QStringList{words, QStringLiteral("无变化")}));
    QCOMPARE(seen.summary, QStringLiteral("将改动 1 个文件；1 个无变化"));
    // The diff belongs to a.txt, which is first in the list and the first with a change, and so is
    // selected when the window opens.
    QCOMPARE(seen.diff, diff);
    QCOMPARE(seen.markedInFirstLine, marked);
    // "关闭": every file as it was, no file beside them, nothing to undo, no completion and no report.
    QCOMPARE(readFile(a), content);
    QCOMPARE(readFile(b), QByteArray("nothing here\n"));
    QCOMPARE(folderEntries(dir_->path()), (QStringList{"a.txt", "b.txt"}));
    QVERIFY(!control<QAction>(w, "mnuUndo")->isEnabled());
    QCOMPARE(dialogs_->messages(), QStringList{});
    QCOMPARE(control<QLabel>(w, "lblJobReport")->text(), QString());
    QVERIFY(!w.jobRunning());
}

void PreviewWindowTest::applyRunsTheJobPreviewed()
{
    const QString a = path(QStringLiteral("a.txt"));
    writeFile(a, "keep 1\ndrop me\nkeep 2\n");
    MainWindow w(*dialogs_);
    w.appendFiles({a});
    chooseCommand(w, QStringLiteral("delete"));
    Seen seen;
    // look() notes the window first and clicks "应用" afterwards. The accepted result it returns is
    // what makes the main window start the second job.
    dialogs_->execHandlers = {look(seen, clickApply)};
    control<QPushButton>(w, "CmdPreview")->click();
    // The preview's job, then the job "应用" started.
    QVERIFY(waitForJob(w));
    QVERIFY(waitForJob(w));
    QCOMPARE(seen.opened, 1);
    // The file is still as it was when previewed, so the job starts without a question.
    QCOMPARE(dialogs_->questions, QStringList{});
    QCOMPARE(readFile(a), QByteArray("keep 1\nkeep 2\n"));
    // A single message: the preview's own job ends without one, and only the real run announces
    // that it is done.
    QCOMPARE(dialogs_->messages(), QStringList{QStringLiteral("处理完成！")});
    QVERIFY(control<QLabel>(w, "lblJobReport")->text().contains(QStringLiteral("删除 1 行")));
    QVERIFY(control<QAction>(w, "mnuUndo")->isEnabled());
}

void PreviewWindowTest::applyAfterAFileChangedAsksAndHonoursTheAnswer_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QByteArray>("after");
    // The result lacks "drop too" as well, a line the preview never showed, because the job reads
    // the file again.
    QTest::newRow("go on") << true << QByteArray("keep 1\nkeep 2\n");
    // The content another program wrote, not the one the test started with: stopping restores
    // nothing, it just leaves the file alone.
    QTest::newRow("stop") << false << QByteArray("keep 1\ndrop me\nkeep 2\ndrop too\n");
}

void PreviewWindowTest::applyAfterAFileChangedAsksAndHonoursTheAnswer()
{
    QFETCH(bool, answer);
    QFETCH(QByteArray, after);
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeFile(a, "keep 1\ndrop me\nkeep 2\n");
    writeFile(b, "drop\nkeep\n");
    MainWindow w(*dialogs_);
    w.appendFiles({a, b});
    chooseCommand(w, QStringLiteral("delete"));
    dialogs_->questionAnswers = {answer};
    Seen seen;
    bool stayedOpen = false;
    dialogs_->execHandlers = {look(seen, [&](QDialog& dialog) {
        // Another program writes a.txt while the preview is open.
        writeFile(a, "keep 1\ndrop me\nkeep 2\ndrop too\n");
        clickApply(dialog);
        // Read straight after the click, before the close below, which would set Rejected in
        // either case.
        stayedOpen = dialog.result() != QDialog::Accepted;
        // After a "no" the window is still waiting, so the handler has to close it as a user
        // would.
        if (stayedOpen)
            control<QPushButton>(dialog, "CmdPreviewClose")->click();
    })};
    control<QPushButton>(w, "CmdPreview")->click();
    QVERIFY(waitForJob(w));
    // Waits for the job that "应用" started. When the answer was to stop there is none, and the wait
    // has to succeed all the same.
    QVERIFY(waitForJob(w));
    QCOMPARE(dialogs_->questions.size(), 1);
    const QString question = dialogs_->questions.first();
    QVERIFY2(question.contains(QStringLiteral("“%1”").arg(QDir::toNativeSeparators(a))),
             qPrintable(question));
    QVERIFY2(!question.contains(QStringLiteral("b.txt")), qPrintable(question));
    QCOMPARE(stayedOpen, !answer);
    // Yes: the job runs on the files as they are now; no: nothing is touched.
    QCOMPARE(readFile(a), after);
    // b.txt was not changed by anybody, but it belongs to the same job. Stopping keeps that whole
    // job from running, not just the part for the changed file.
    QCOMPARE(readFile(b), answer ? QByteArray("keep\n") : QByteArray("drop\nkeep\n"));
    QCOMPARE(dialogs_->messages(), answer ? QStringList{QStringLiteral("处理完成！")} : QStringList{});
}

void PreviewWindowTest::cancelDuringAPreviewOpensNothingAndTouchesNoFile()
{
    const QString a = path(QStringLiteral("a.txt"));
    QByteArray content;
    // Enough lines to keep the job busy and reporting progress until the click on cancel has
    // arrived.
    for (int i = 0; i < 200'000; ++i)
        content += "drop line " + QByteArray::number(i) + "\n";
    writeFile(a, content);
    MainWindow w(*dialogs_);
    w.appendFiles({a});
    chooseCommand(w, QStringLiteral("delete"));
    Seen seen;
    dialogs_->execHandlers = {look(seen)};
    bool cancelled = false;
    // The observer is called from the job's thread, while buttons may be used only on the window's
    // thread, so the click is passed over to that one.
    w.setProgressObserver([&](std::size_t, std::size_t) {
        // Once the click is made, later reports return at once and don't hold up the job.
        if (cancelled)
            return;
        QMetaObject::invokeMethod(
            &w,
            [&] {
                auto* cancel = control<QPushButton>(w, "CmdCancelJob");
                // At the first reports the cancel button may not be shown or enabled yet. Then
                // nothing is clicked and the next report tries again.
                if (!cancelled && !cancel->isHidden() && cancel->isEnabled()) {
                    cancel->click();
                    cancelled = true;
                }
            },
            Qt::BlockingQueuedConnection);
    });
    control<QPushButton>(w, "CmdPreview")->click();
    QVERIFY(waitForJob(w));
    // Without this check a job that ended before the click would not be told apart from one that
    // was cancelled.
    QVERIFY(cancelled);
    QCOMPARE(seen.opened, 0);
    QCOMPARE(readFile(a), content);
    QCOMPARE(folderEntries(dir_->path()), QStringList{"a.txt"});
    QVERIFY(!control<QAction>(w, "mnuUndo")->isEnabled());
    QVERIFY(control<QPushButton>(w, "CmdPreview")->isEnabled());
    QVERIFY(control<QPushButton>(w, "CmdCancelJob")->isHidden());
}

void PreviewWindowTest::aLargeChangeIsCutWithTheCountOfWhatIsLeftOut()
{
    const QString a = path(QStringLiteral("a.txt"));
    // Each line holds the key and is removed, so the diff would need 500 lines more than the
    // collector keeps for one file.
    const int lines = static_cast<int>(PreviewCollector::kLinesPerFile) + 500;
    QByteArray content;
    for (int i = 0; i < lines; ++i)
        content += "drop " + QByteArray::number(i) + "\n";
    writeFile(a, content);
    MainWindow w(*dialogs_);
    w.appendFiles({a});
    chooseCommand(w, QStringLiteral("delete"));
    Seen seen;
    dialogs_->execHandlers = {look(seen)};
    control<QPushButton>(w, "CmdPreview")->click();
    QVERIFY(waitForJob(w));
    QCOMPARE(seen.opened, 1);
    // The figure in the list counts the removed lines in full, including those the diff leaves
    // out.
    QCOMPARE(seen.words,
             QStringList{QStringLiteral("删除 %1 行").arg(QString::fromStdString(groupedNumber(lines)))});
    // Counts the removed lines that are really shown. The closing line doesn't contain this text
    // and is not counted.
    const qsizetype shown = std::count_if(seen.diff.begin(), seen.diff.end(), [](const QString& line) {
        return line.contains(QStringLiteral(" - drop "));
    });
    QVERIFY(shown > 0);
    // An upper bound and not an exact count, so the collector may stop before the limit.
    QVERIFY(shown <= static_cast<qsizetype>(PreviewCollector::kLinesPerFile));
    // Whatever number is shown, the rest has to make up the total: shown plus left out is the
    // count of lines, with none lost or counted twice.
    QCOMPARE(seen.diff.last(),
             QStringLiteral("…还有 %1 处修改")
                 .arg(QString::fromStdString(groupedNumber(static_cast<std::uint64_t>(lines - shown)))));
    QCOMPARE(readFile(a), content);
}

void PreviewWindowTest::everyWritingCommandPreviewsInItsOwnWay_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("form");  // how the selected file's heading ends
    QTest::addColumn<QString>("page");  // what shows the file
    QTest::addColumn<QString>("shown"); // the diff's lines, the result's first lines or the files written
    const QString utf8 = QStringLiteral("编码与换行：UTF-8, LF");
    // The input has 6 lines, and at 2 lines per piece that makes 3 files.
    QTest::newRow("split") << "split"
                           << "拆分为 3 个文件：in-1.txt … in-3.txt" << utf8 << "lstPreviewNewFiles"
                           << "in-1.txt|in-2.txt|in-3.txt";
    // The words are only the end of the text, since the path before them lies in a temporary
    // folder. The 30 bytes are the input's six lines with their line feeds: 5 + 4 + 5 + 6 + 5 + 5.
    QTest::newRow("merge") << "merge"
                           << "（6 行，30 字节）" << utf8 << "lstPreviewNewFiles"
                           << "all.txt";
    // Lines are compared by position. Sorting pear, fig, pear, apple, plum, kiwi leaves only fig,
    // at 2, where it was, so 5 of the 6 positions count as changed.
    QTest::newRow("sort") << "sort"
                          << "修改 5 行" << utf8 << "pagPreviewFirstLines"
                          << "1  apple\n2  fig\n3  kiwi\n4  pear\n5  pear\n6  plum";
    // The result is sorted too and has 5 lines for 6, so 1 is removed. Positions 2 (fig) and 5
    // (plum) hold the same text as before, which leaves 3 changed.
    QTest::newRow("remove duplicates") << "dedup"
                                       << "删除 1 行，修改 3 行" << utf8 << "pagPreviewFirstLines"
                                       << "1  apple\n2  fig\n3  kiwi\n4  pear\n5  plum";
    QTest::newRow("line head and tail")
        << "headtail"
        << "修改 6 行" << utf8 << "txtPreviewDiff"
        << "1   - pear|2   - fig|3   - pear|4   - apple|5   - plum|6   - kiwi|  1 + 1\tpear;|  2 + 2\tfig;|"
           "  3 + 3\tpear;|  4 + 4\tapple;|  5 + 5\tplum;|  6 + 6\tkiwi;";
    QTest::newRow("convert") << "convert"
                             << "修改 1 行，UTF-8, LF → UTF-8 BOM, LF"
                             << "编码与换行：UTF-8, LF → UTF-8 BOM, LF"
                             << "txtPreviewDiff"
                             << "1   - pear|  1 + pear|2 2   fig|3 3   pear|4 4   apple";
}

void PreviewWindowTest::everyWritingCommandPreviewsInItsOwnWay()
{
    QFETCH(QString, command);
    QFETCH(QString, words);
    QFETCH(QString, form);
    QFETCH(QString, page);
    QFETCH(QString, shown);
    const QString in = path(QStringLiteral("in.txt"));
    const QByteArray content = "pear\nfig\npear\napple\nplum\nkiwi\n";
    writeFile(in, content);
    // The output folder is made beforehand, so the checks at the end can tell an empty folder from
    // a missing one and expect it beside in.txt.
    QDir().mkpath(path(QStringLiteral("out")));
    MainWindow w(*dialogs_);
    w.appendFiles({in});
    const auto select = [&w](std::size_t index) {
        control<QRadioButton>(w, "OptCommand", static_cast<int>(index))->click();
    };
    if (command == QLatin1String("split")) {
        select(panelIndex<SplitPanel>());
        control<QLineEdit>(w, "txtLines")->setText(QStringLiteral("2"));
        control<QLineEdit>(w, "txtSplitOutDir")->setText(path(QStringLiteral("out")));
        control<QRadioButton>(w, "OptNewName0")->click();
    } else if (command == QLatin1String("merge")) {
        select(panelIndex<MergePanel>());
        control<QLineEdit>(w, "txtUniteFile")->setText(path(QStringLiteral("out/all.txt")));
    } else if (command == QLatin1String("sort")) {
        select(panelIndex<SortPanel>());
    } else if (command == QLatin1String("dedup")) {
        select(panelIndex<DistinctPanel>());
    } else if (command == QLatin1String("headtail")) {
        select(panelIndex<HeadTailPanel>());
        // Only the tail is typed in. The number and the tab in front of each expected line come
        // from the settings the panel starts with.
        control<QLineEdit>(w, "txtLineTail")->setText(QStringLiteral(";"));
    } else {
        select(panelIndex<ConvertPanel>());
        control<QComboBox>(w, "CmbConvertTo")->setCurrentIndex(1); // UTF-8 带 BOM
    }
    Seen seen;
    dialogs_->execHandlers = {look(seen)};
    control<QPushButton>(w, "CmdPreview")->click();
    QVERIFY(waitForJob(w));
    QCOMPARE(dialogs_->messages(), QStringList{});
    QCOMPARE(seen.opened, 1);
    QCOMPARE(seen.words.size(), 1);
    QVERIFY2(seen.words.first().contains(words), qPrintable(seen.words.first()));
    // The line feed in front makes sure that the form is the whole last line of the heading and
    // not just the end of a longer one.
    QVERIFY2(seen.heading.endsWith(QLatin1Char('\n') + form), qPrintable(seen.heading));
    QCOMPARE(seen.page, page);
    // The handler noted all the pages' contents, and only the page on top is compared. The diff
    // and the new files are joined with a bar to fit the table's single text column.
    if (page == QLatin1String("txtPreviewDiff"))
        QCOMPARE(seen.diff.join(QLatin1Char('|')), shown);
    else if (page == QLatin1String("lstPreviewNewFiles"))
        QCOMPARE(seen.newFiles.join(QLatin1Char('|')), shown);
    else {
        QCOMPARE(seen.after, shown);
        // Sort and remove duplicates both come here with the same input, so the lines before are
        // the same for the two.
        QCOMPARE(seen.before, QStringLiteral("1  pear\n2  fig\n3  pear\n4  apple\n5  plum\n6  kiwi"));
    }
    // Nothing written, nothing made: not the file, not a piece, not the merged output.
    QCOMPARE(readFile(in), content);
    QCOMPARE(folderEntries(path(QStringLiteral("out"))), QStringList{});
    QCOMPARE(folderEntries(dir_->path()), (QStringList{"in.txt", "out"}));
}

// Makes the main function with a QApplication, which widgets need. The class with Q_OBJECT is in a
// .cpp file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(PreviewWindowTest)
#include "PreviewWindowTest.moc"
