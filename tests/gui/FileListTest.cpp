/*
 * Drives the main window's file list and the add-folder dialog through their real widgets, while
 * scripted answers take the place of message boxes, file choosers and modal dialogs. A test builds
 * a MainWindow or AddFolderDialog on the shared dialogs_, queues answers there, clicks controls
 * found by name, then compares list texts, messages or settings. Answers have to be queued before
 * the click that uses them and are taken in order. CmdFile is an indexed set of buttons: 0 adds
 * files, 1 adds a folder, 2 removes the selection. init() builds a new environment and folder tree
 * for each test function or data row.
 */
#include "WindowTestSupport.h"

#include "gui/AddFolderDialog.h"
#include "gui/FileListBox.h"
#include "gui/FileListFrame.h"
#include "gui/FolderPicker.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// Entry texts in row order, so comparing with the result checks order and duplicates as well as
// contents.
QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// A drop on the list as the file manager makes it.
void drop(MainWindow& w, QMimeData* data)
{
    // Drag and drop events of a scroll area arrive at its viewport, so they go there and not to
    // the list itself. sendEvent() delivers synchronously and takes no ownership: the caller still
    // owns data afterwards, may drop it a second time and has to free it.
    QWidget* target = control<FileListBox>(w, "LstFiles")->viewport();
    const QPoint pos = target->rect().center();
    // Qt announces a drag with an enter event before the drop, and the drop follows with the same
    // position, data and copy action.
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init() before and cleanup()
// after each test function, and for a data-driven test around each of its rows. A slot ending in
// _data is not run as a test; it supplies the rows for the slot of the same name without that
// ending.
class FileListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addFilesAppendsTheChosenPathsInOrder();
    void removeAndClear();
    void removeTakesEverySelectedEntryAndDeleteDoesTheSame();
    void listTellsHowManyFilesItHolds();
    void longEntriesShowTheirFileNameAndTheWholePathAsTooltip();
    void popupMenuEnablesItsEntriesOnlyWithASelection();
    void moveUpAndDownTakeTheSelectionAlong_data();
    void moveUpAndDownTakeTheSelectionAlong();
    void menuKeysOpenThePopupMenu();
    void draggedEntriesMoveToTheirDropPlace_data();
    void draggedEntriesMoveToTheirDropPlace();
    void clearAsksFirstOnlyForMoreThanAFewFiles();
    void sortByNameUsesNaturalOrder_data();
    void sortByNameUsesNaturalOrder();
    void listIsSavedAndOpenedAsUtf8Lines();
    void dropAddsEveryPathInOrder();
    void droppedFolderAddsItsFilesAsAddFolderWould();
    void droppedFoldersAddAFileTheyBothReachOnce();
    void dropWithoutFilesAddsNothing();
    void addFolderWalksFlatOrWithSubfolders();
    void addFolderSeparatorMakesNoDifference();
    void addFolderOfThousandsOfFilesInsertsThemAtOnce();
    void addFolderDialogKeepsItsStateBetweenUses();
    void addFolderAddsNothingWhenCancelledOrEmpty_data();
    void addFolderAddsNothingWhenCancelledOrEmpty();
    void patternInputBox_data();
    void patternInputBox();
    void removingAPatternNeedsASelection();
    void dialogLooksAsDesigned();
    void dialogFolderIsStoredAndRestored();
    void folderButtonUsesThePicker();
    void pickerTitleAndResult_data();
    void pickerTitleAndResult();

private:
    std::unique_ptr<TestEnvironment> env_;
    // The windows and dialogs under test are constructed with this object, and answers queued
    // after their construction still reach them, so it has to outlive them. They are locals of the
    // test functions, which guarantees that.
    FakeDialogs dialogs_;
    // Holds the sample files. Tests may change the folder, as the one that adds a link does,
    // because the next test gets a new one.
    std::unique_ptr<QTemporaryDir> tree_;
};

void FileListTest::init()
{
    // Set up ahead of the windows a test builds. dialogFolderIsStoredAndRestored() reads and
    // changes the stored settings through it.
    env_ = std::make_unique<TestEnvironment>();
    // A fresh object drops the unused answers and recorded messages of the previous test or row,
    // which would otherwise be mistaken for this one's.
    dialogs_ = FakeDialogs();
    tree_ = std::make_unique<QTemporaryDir>();
    // The counts expected below rest on this set. With "*.txt" and case ignored, the top folder
    // gives three files (a.txt, B.TXT, .hidden.txt), sub gives d.txt and sub/deeper gives e.txt,
    // five in total; "*.log" gives c.log and sub/f.log. "txt" and "a.txt.bak" match neither
    // pattern, so a new file here must be checked against those counts.
    for (const char* name : {"a.txt", "B.TXT", "c.log", ".hidden.txt", "txt", "a.txt.bak", "sub/d.txt",
                             "sub/deeper/e.txt", "sub/f.log"})
        writeFile(tree_->filePath(QString::fromLatin1(name)), "x\r\n");
}

void FileListTest::cleanup()
{
    // By now the test function has returned, also after a failed check, so its windows are
    // destroyed before the folder and the environment go.
    tree_.reset();
    env_.reset();
}

void FileListTest::addFilesAppendsTheChosenPathsInOrder()
{
    MainWindow w(dialogs_);
    // One answer per click below: two paths, then a path that is already listed, then an empty
    // list, which stands for a cancelled chooser.
    dialogs_.openAnswers = {
        {QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt")}, {QStringLiteral("/data/a.txt")}, {}};
    control<QPushButton>(w, "CmdFile", 0)->click();
    QCOMPARE(dialogs_.openTitle, QStringLiteral("新增"));
    // The usual text files first, any file second.
    const QStringList filters = dialogs_.openFilter.split(QStringLiteral(";;"));
    // Qt separates name filters with ";;", so exactly two groups are offered, the text files and
    // the catch-all.
    QCOMPARE(filters.size(), 2);
    for (const char* kind : {"*.txt", "*.log", "*.csv", "*.md", "*.ini", "*.json", "*.xml"})
        QVERIFY2(filters[0].startsWith(QStringLiteral("文本文件 (")) &&
                     filters[0].contains(QLatin1String(kind)),
                 kind);
    QCOMPARE(filters[1], QStringLiteral("所有文件 (*)"));
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")),
             QStringList({QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt")}));
    control<QPushButton>(w, "CmdFile", 0)->click(); // already listed: listed again
    control<QPushButton>(w, "CmdFile", 0)->click(); // cancelled
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")),
             QStringList({QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt"),
                          QStringLiteral("/data/a.txt")}));
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::removeAndClear()
{
    MainWindow w(dialogs_);
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    control<QPushButton>(w, "CmdFile", 2)->click(); // nothing selected
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 3);
    // One row of three is selected: /b goes, and /a and /c close up in their old order.
    control<FileListBox>(w, "LstFiles")->item(1)->setSelected(true);
    control<QPushButton>(w, "CmdFile", 2)->click();
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")),
             QStringList({QStringLiteral("/a"), QStringLiteral("/c")}));
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
    // Clearing a list that is already empty changes nothing and, as the last check shows, brings
    // up no message.
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::popupMenuEnablesItsEntriesOnlyWithASelection()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b")});
    // The row's rectangle is taken after the window is exposed and the entries are added, because
    // it depends on the layout of both.
    const QPoint firstRow = control<FileListBox>(w, "LstFiles")
                                ->visualItemRect(control<FileListBox>(w, "LstFiles")->item(0))
                                .center();
    QTest::mouseClick(control<FileListBox>(w, "LstFiles")->viewport(), Qt::RightButton, Qt::NoModifier,
                      firstRow);
    // The menu has to be open when mouseClick() returns. A menu run in an event loop of its own
    // would hold the test at the click.
    QVERIFY(control<QMenu>(w, "mnuPopup")->isVisible());
    QList<QAction*> entries;
    for (QAction* a : control<QMenu>(w, "mnuPopup")->actions()) {
        // Separators are left out, so they may be moved freely, while a new entry or a changed
        // order of entries has to be repeated in the list below.
        if (!a->isSeparator())
            entries << a;
    }
    QCOMPARE(entries,
             QList<QAction*>({control<QAction>(w, "mnuUp"), control<QAction>(w, "mnuDown"),
                              control<QAction>(w, "mnuSortByName"), control<QAction>(w, "mnuOpenList"),
                              control<QAction>(w, "mnuSaveList")}));
    // Sorting and saving concern the whole list and stay enabled without a selection; the two move
    // entries need one.
    QVERIFY(control<QAction>(w, "mnuSortByName")->isEnabled());
    QVERIFY(control<QAction>(w, "mnuSaveList")->isEnabled());
    QCOMPARE(control<QAction>(w, "mnuUp")->text(), QStringLiteral("上移"));
    QCOMPARE(control<QAction>(w, "mnuDown")->text(), QStringLiteral("下移"));
    QVERIFY(!control<QAction>(w, "mnuUp")->isEnabled());
    QVERIFY(!control<QAction>(w, "mnuDown")->isEnabled());
    QVERIFY(
        control<FileListBox>(w, "LstFiles")->selectedItems().isEmpty()); // the right button selects nothing
    control<QMenu>(w, "mnuPopup")->hide();

    // Row 1 is selected while the right click goes to row 0. The selection has to stay on row 1,
    // because the move entries act on the selection and not on the row under the mouse.
    control<FileListBox>(w, "LstFiles")->item(1)->setSelected(true);
    QTest::mouseClick(control<FileListBox>(w, "LstFiles")->viewport(), Qt::RightButton, Qt::NoModifier,
                      firstRow);
    QVERIFY(control<QMenu>(w, "mnuPopup")->isVisible());
    QVERIFY(control<QAction>(w, "mnuUp")->isEnabled());
    QVERIFY(control<QAction>(w, "mnuDown")->isEnabled());
    QCOMPARE(control<FileListBox>(w, "LstFiles")->selectedItems(),
             QList<QListWidgetItem*>{control<FileListBox>(w, "LstFiles")->item(1)});
    control<QMenu>(w, "mnuPopup")->hide();
}

void FileListTest::moveUpAndDownTakeTheSelectionAlong_data()
{
    QTest::addColumn<QString>("before"); // one letter per entry
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("step"); // -1 上移, +1 下移
    QTest::addColumn<QString>("after");
    // The selected letters in row order after the move, which need not be the order of the rows in
    // "selected".
    QTest::addColumn<QString>("stillSelected");
    QTest::newRow("up") << "ABC" << QList<int>{1} << -1 << "BAC"
                        << "B";
    QTest::newRow("down") << "ABC" << QList<int>{1} << 1 << "ACB"
                          << "B";
    // An entry at the edge has nowhere to go: the list stays as it is and the entry stays
    // selected.
    QTest::newRow("first stays first") << "ABC" << QList<int>{0} << -1 << "ABC"
                                       << "A";
    QTest::newRow("last stays last") << "ABC" << QList<int>{2} << 1 << "ABC"
                                     << "C";
    QTest::newRow("nothing selected") << "ABC" << QList<int>{} << -1 << "ABC"
                                      << "";
    // Each selected entry changes places with its unselected neighbour: B passes A and D passes C,
    // so ABCDE becomes BADCE.
    QTest::newRow("two apart, up") << "ABCDE" << QList<int>{1, 3} << -1 << "BADCE"
                                   << "BD";
    QTest::newRow("two apart, down") << "ABCDE" << QList<int>{1, 3} << 1 << "ACBED"
                                     << "BD";
    // C and D both pass B and keep their own order. Had D moved before C, they would have swapped
    // with each other.
    QTest::newRow("a run moves as one") << "ABCDE" << QList<int>{2, 3} << -1 << "ACDBE"
                                        << "CD";
    // A and B are already at the top and do not swap places, while D still passes C: ABCD becomes
    // ABDC.
    QTest::newRow("a run at the top stays") << "ABCD" << QList<int>{0, 1, 3} << -1 << "ABDC"
                                            << "ABD";
    // The mirror case: C and D rest at the bottom, and A alone passes B, which gives BACD.
    QTest::newRow("a run at the bottom stays") << "ABCD" << QList<int>{0, 2, 3} << 1 << "BACD"
                                               << "ACD";
}

void FileListTest::moveUpAndDownTakeTheSelectionAlong()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, selected);
    QFETCH(int, step);
    QFETCH(QString, after);
    QFETCH(QString, stillSelected);
    // From the pop-up menu, and from the keyboard: Alt+Up and Alt+Down in the list.
    for (const bool byKey : {false, true}) {
        // A new window for each way of moving, so the keyboard pass starts from the same list as
        // the menu pass.
        MainWindow w(dialogs_);
        FileListBox* list = control<FileListBox>(w, "LstFiles");
        QStringList entries;
        for (const QChar c : before)
            entries << QString(c);
        w.appendFiles(entries);
        for (const int row : selected)
            list->item(row)->setSelected(true);
        // NoUpdate moves the current entry without touching the selection. The default would
        // replace a selection of several rows by this single one.
        if (!selected.isEmpty())
            list->setCurrentItem(list->item(selected.first()), QItemSelectionModel::NoUpdate);
        QAction* action = step < 0 ? control<QAction>(w, "mnuUp") : control<QAction>(w, "mnuDown");
        const auto move = [&] {
            if (byKey)
                QTest::keyClick(list, step < 0 ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
            else
                action->trigger();
        };
        move();
        QCOMPARE(texts(list).join(QString()), after);
        // Collected in the order selectedRows() returns, so the comparison also requires that
        // order to be ascending.
        QString selectedNow;
        for (const int row : list->selectedRows())
            selectedNow += list->item(row)->text();
        QCOMPARE(selectedNow, stillSelected);
        // The current entry travels with the selection. In "up" it is B, which was in row 1 and is
        // in row 0 after the move, and B has to be current still.
        if (!selected.isEmpty())
            QCOMPARE(list->currentItem()->text(), before.mid(selected.first(), 1));
        // The same move again moves the same entries on; entries keep their tooltip wherever they go.
        move();
        // For "two apart, up" the second move turns BADCE into BDACE: B is at the top and waits, D
        // passes A, and the selection still reads BD. A third move would change nothing, since D
        // then stands right below B.
        selectedNow.clear();
        for (const int row : list->selectedRows())
            selectedNow += list->item(row)->text();
        QCOMPARE(selectedNow, stillSelected);
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i)->toolTip(), list->item(i)->text());
    }
}

void FileListTest::menuKeysOpenThePopupMenu()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b")});
    FileListBox* list = control<FileListBox>(w, "LstFiles");
    // setCurrentRow() selects the row as well as making it current, which is why the move entries
    // are expected to be enabled below.
    list->setCurrentRow(1);
    list->setFocus();
    QMenu* menu = control<QMenu>(w, "mnuPopup");
    // Shift+F10, and the Menu key (which reaches the list as a context menu request from the keyboard).
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(menu->isVisible());
    QVERIFY(control<QAction>(w, "mnuUp")->isEnabled());
    menu->hide();
    // The positions in this event are null, so nothing in it tells where the current entry is.
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QCoreApplication::sendEvent(list, &fromKeyboard);
    QVERIFY(menu->isVisible());
    menu->hide();
    // The menu opens at the current entry.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    // The menu's corner may lie exactly on the centre of row 1, or the menu may have been shifted
    // to fit the screen and merely cover that point. Both are accepted.
    QVERIFY(menu->geometry().contains(
                list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center())) ||
            menu->geometry().topLeft() ==
                list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center()));
    menu->hide();
}

void FileListTest::draggedEntriesMoveToTheirDropPlace_data()
{
    QTest::addColumn<QString>("before"); // one letter per entry
    QTest::addColumn<QList<int>>("selected");
    // Counted in the rows as they stand before the move; 0 is the top and the number of entries is
    // the end.
    QTest::addColumn<int>("row"); // dropped before this row
    QTest::addColumn<QString>("after");
    // A leaves row 0 and lands in front of D. Because the rows above the target close up, it ends
    // in row 2 and not in row 3: BCADE.
    QTest::newRow("one down") << "ABCDE" << QList<int>{0} << 3 << "BCADE";
    QTest::newRow("one up") << "ABCDE" << QList<int>{3} << 1 << "ADBCE";
    // Row 5 is one past the last entry. A and C go there together and keep their order, although B
    // stood between them.
    QTest::newRow("two apart to the end") << "ABCDE" << QList<int>{0, 2} << 5 << "BDEAC";
    QTest::newRow("two apart to the top") << "ABCDE" << QList<int>{1, 4} << 0 << "BEACD";
    // The target row belongs to the selection itself, and the list stays unchanged.
    QTest::newRow("onto themselves") << "ABCDE" << QList<int>{1, 2} << 2 << "ABCDE";
    // The target is C. A comes from above it and E from below, and they meet in front of it: B,
    // then A and E, then C and D.
    QTest::newRow("between the selected") << "ABCDE" << QList<int>{0, 4} << 2 << "BAECD";
}

void FileListTest::draggedEntriesMoveToTheirDropPlace()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, selected);
    QFETCH(int, row);
    QFETCH(QString, after);
    MainWindow w(dialogs_);
    FileListBox* list = control<FileListBox>(w, "LstFiles");
    QStringList entries;
    for (const QChar c : before)
        entries << QString(c);
    w.appendFiles(entries);
    for (const int r : selected)
        list->item(r)->setSelected(true);
    // Called directly, so the row arithmetic is tested without a simulated mouse drag.
    list->moveSelectedTo(row);
    QCOMPARE(texts(list).join(QString()), after);
    // The moved entries stay selected, and nothing else is.
    QString selectedNow;
    for (const int r : list->selectedRows())
        selectedNow += list->item(r)->text();
    // Read from the old list in ascending row order, so equality shows that the moved entries kept
    // their order among themselves.
    QString wanted;
    for (const int r : selected)
        wanted += before[r];
    QCOMPARE(selectedNow, wanted);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::DragDrop); // entries can be dragged, files dropped
}

void FileListTest::clearAsksFirstOnlyForMoreThanAFewFiles()
{
    MainWindow w(dialogs_);
    QStringList ten;
    // Ten entries, /f0 to /f9, are the largest list used here that is cleared without a question.
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("/f%1").arg(i);
    w.appendFiles(ten);
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(w.listedFiles().size(), 0);
    QVERIFY(dialogs_.questions.isEmpty());

    // The eleventh entry tips the balance: now the question comes, and the answer "no" must leave
    // the list complete.
    w.appendFiles(ten + QStringList{QStringLiteral("/f10")});
    dialogs_.questionAnswers << false;
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(w.listedFiles().size(), 11);
    QCOMPARE(dialogs_.questions.size(), 1);
    // The question names the number of entries at stake.
    QVERIFY2(dialogs_.questions[0].contains(QLatin1String("11")), qPrintable(dialogs_.questions[0]));
    dialogs_.questionAnswers << true;
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(w.listedFiles().size(), 0);
}

void FileListTest::sortByNameUsesNaturalOrder_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // The folders run against the wanted order (/z, /y, /x), so a sort by whole path would fail
    // here as surely as one that puts 10 before 2.
    QTest::newRow("numbers by value") << QStringList{"/x/文件10.txt", "/y/文件2.txt", "/z/文件1.txt"}
                                      << QStringList{"/z/文件1.txt", "/y/文件2.txt", "/x/文件10.txt"};
    // Compared character by character the order would be 1, 10, 19, 9; by value it is 1, 9, 10,
    // 19.
    QTest::newRow("pieces of a split")
        << QStringList{"/o/s-10.txt", "/o/s-9.txt", "/o/s-1.txt", "/o/s-19.txt"}
        << QStringList{"/o/s-1.txt", "/o/s-9.txt", "/o/s-10.txt", "/o/s-19.txt"};
    QTest::newRow("case does not split the order") << QStringList{"/p/b.log", "/p/A.log", "/p/a2.log"}
                                                   << QStringList{"/p/A.log", "/p/a2.log", "/p/b.log"};
    // The folder decides between equal file names: /a/a.txt comes before /z/a.txt, and both come
    // before /m/b.txt, whose folder would have put it between them.
    QTest::newRow("by file name, then by folder")
        << QStringList{"/z/a.txt", "/m/b.txt", "/a/a.txt"} << QStringList{"/a/a.txt", "/z/a.txt", "/m/b.txt"};
}

void FileListTest::sortByNameUsesNaturalOrder()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    MainWindow w(dialogs_);
    w.appendFiles(before);
    control<QAction>(w, "mnuSortByName")->trigger();
    QCOMPARE(w.listedFiles(), after);
}

void FileListTest::listIsSavedAndOpenedAsUtf8Lines()
{
    QTemporaryDir dir;
    MainWindow w(dialogs_);
    // One path has Chinese characters and a space, so a wrong encoding or a split at blanks would
    // show in the saved bytes.
    const QStringList paths{QStringLiteral("/数据/一 月.txt"), QStringLiteral("/data/b.log")};
    w.appendFiles(paths);
    const QString saved = dir.filePath(QStringLiteral("列表.txt"));
    dialogs_.saveAnswers << saved;
    control<QAction>(w, "mnuSaveList")->trigger();
    // Compared as bytes: UTF-8 without a byte order mark, one path per line, and a line feed after
    // the last path too.
    QCOMPARE(readFile(saved), QByteArray("/数据/一 月.txt\n/data/b.log\n"));

    // Opened: at the end of the list; CR LF, a byte order mark and empty lines are fine.
    const QString windowsList = dir.filePath(QStringLiteral("w.txt"));
    // The slash right after the byte order mark also ends the last hex escape. A letter from a to
    // f or a digit there would be read as part of the escape.
    writeFile(windowsList, "\xEF\xBB\xBF/c.txt\r\n\r\n/d e.txt\r\n");
    dialogs_.openAnswers << QStringList{saved} << QStringList{windowsList};
    control<QAction>(w, "mnuOpenList")->trigger();
    control<QAction>(w, "mnuOpenList")->trigger();
    const QStringList wanted =
        paths + paths + QStringList{QStringLiteral("/c.txt"), QStringLiteral("/d e.txt")};
    // The saved list is appended to the two entries it came from, and the second file adds two
    // more, which makes six. Paths already listed are not left out.
    QCOMPARE(w.listedFiles(), wanted);
    QVERIFY(dialogs_.shown.isEmpty());

    // A file that is no list says so and adds nothing; so does a list that cannot be saved.
    const QString binary = dir.filePath(QStringLiteral("bin.dat"));
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    writeFile(binary, QByteArray("/a\n\xFF\xFE\x00\x01", 8));
    dialogs_.openAnswers << QStringList{binary};
    control<QAction>(w, "mnuOpenList")->trigger();
    // Still six: the first line, "/a", could pass for a path, but a file that is refused adds none
    // of its lines.
    QCOMPARE(w.listedFiles().size(), 6);
    QCOMPARE(dialogs_.shown.size(), 1);
    QVERIFY2(dialogs_.shown[0].text.contains(binary), qPrintable(dialogs_.shown[0].text));
    QCOMPARE(dialogs_.shown[0].icon, QMessageBox::Warning);
    // The folder "missing" does not exist, so the file cannot be created there. Saving must report
    // that and must not leave a file behind.
    const QString nowhere = dir.filePath(QStringLiteral("missing/list.txt"));
    dialogs_.saveAnswers << nowhere;
    control<QAction>(w, "mnuSaveList")->trigger();
    // Messages pile up in dialogs_.shown, so the failed opening is number 0 and the failed saving
    // number 1.
    QCOMPARE(dialogs_.shown.size(), 2);
    QVERIFY2(dialogs_.shown[1].text.startsWith(QStringLiteral("保存列表“%1”失败：").arg(nowhere)),
             qPrintable(dialogs_.shown[1].text));
    QVERIFY(!QFileInfo::exists(nowhere));
}

void FileListTest::removeTakesEverySelectedEntryAndDeleteDoesTheSame()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FileListBox* list = control<FileListBox>(w, "LstFiles");
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d"),
                   QStringLiteral("/e")});
    // Ctrl adds single entries to the selection, Shift a range.
    auto rowCentre = [list](int row) { return list->visualItemRect(list->item(row)).center(); };
    // A plain click replaces the selection, so each group of clicks starts with one.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    QCOMPARE(list->selectedRows(), QList<int>({0, 2}));
    // Rows 0 and 2 go in a single click. Once row 0 is gone, /c has moved up to row 1, so a
    // removal by row number has to allow for that shift.
    control<QPushButton>(w, "CmdFile", 2)->click();
    QCOMPARE(texts(list), QStringList({QStringLiteral("/b"), QStringLiteral("/d"), QStringLiteral("/e")}));

    // The list is now /b, /d, /e. The click takes row 1, the Shift click extends it to row 2, and
    // the Delete key leaves /b.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(2));
    QCOMPARE(list->selectedRows(), QList<int>({1, 2}));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(texts(list), QStringList{QStringLiteral("/b")});
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::listTellsHowManyFilesItHolds()
{
    MainWindow w(dialogs_);
    QLabel* count = control<QLabel>(w, "lblFileCount");
    // The label is followed through the different ways of changing the list: 3 after appending, 2
    // after removing, 3 after a drop and 0 after clearing.
    QCOMPARE(count->text(), QStringLiteral("共 0 个文件"));
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    QCOMPARE(count->text(), QStringLiteral("共 3 个文件"));
    control<FileListBox>(w, "LstFiles")->item(0)->setSelected(true);
    control<QPushButton>(w, "CmdFile", 2)->click();
    QCOMPARE(count->text(), QStringLiteral("共 2 个文件"));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(tree_->filePath(QStringLiteral("a.txt")))});
    drop(w, data);
    // drop() leaves the data with the caller, so it is freed here.
    delete data;
    QCOMPARE(count->text(), QStringLiteral("共 3 个文件"));
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(count->text(), QStringLiteral("共 0 个文件"));
}

void FileListTest::longEntriesShowTheirFileNameAndTheWholePathAsTooltip()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The repeated folder name alone gives 160 characters (8 times 20), far wider than the list,
    // while the file name at the end has to remain recognisable.
    const QString longPath = QStringLiteral("/home/lin/文档/") +
                             QString(QStringLiteral("很长的文件夹名/")).repeated(20) +
                             QStringLiteral("2024-一月.txt");
    w.appendFiles({longPath, QStringLiteral("/short.txt")});
    FileListBox* list = control<FileListBox>(w, "LstFiles");
    QCOMPARE(list->item(0)->toolTip(), longPath);
    QCOMPARE(list->item(1)->toolTip(), QStringLiteral("/short.txt"));
    // The view lays out its items with a delay, so the test waits until the row has a width. An
    // empty rectangle would pass the comparison below without proving anything.
    QTRY_VERIFY(list->visualItemRect(list->item(0)).width() > 0);
    // The entry fits the list (cut in its middle) instead of running on behind a scroll bar.
    QVERIFY(list->visualItemRect(list->item(0)).width() <= list->viewport()->width());
    // Cutting in the middle keeps the end of the path, and with it the file name, in view.
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

void FileListTest::dropAddsEveryPathInOrder()
{
    MainWindow w(dialogs_);
    // c.log stays in the list although the dialog's pattern is "*.txt": the patterns choose files
    // inside a dropped folder and do not apply to files dropped by themselves.
    const QStringList dropped = {
        tree_->filePath(QStringLiteral("c.log")), tree_->filePath(QStringLiteral("a.txt")),
        tree_->filePath(QStringLiteral("sub")), tree_->filePath(QStringLiteral("B.TXT"))};
    QList<QUrl> urls;
    for (const QString& p : dropped)
        urls << QUrl::fromLocalFile(p);
    // It goes in between a.txt and sub, so skipping it must neither end the processing nor disturb
    // the order of the paths around it.
    urls.insert(2, QUrl(QStringLiteral("https://example.org/x.txt"))); // not a local path: skipped
    auto* data = new QMimeData;
    data->setUrls(urls);
    drop(w, data);
    // The folder gives its own .txt file, in its place among the dropped paths.
    QStringList expected = dropped;
    expected[2] = tree_->filePath(QStringLiteral("sub/d.txt"));
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")), expected);
    drop(w, data); // no duplicate check
    // Four entries from each of the two drops.
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 8);
    delete data;
}

void FileListTest::droppedFolderAddsItsFilesAsAddFolderWould()
{
    MainWindow w(dialogs_);
    const QString sub = tree_->filePath(QStringLiteral("sub"));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(sub)});
    // Before the dialog has been used: its first-start choices, "*.txt" and no subfolders.
    drop(w, data);
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")), QStringList{sub + QStringLiteral("/d.txt")});
    // No wait cursor may be left behind once the folder has been read.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // The dialog's patterns and tick as it was left (here: cancelled after changing them) apply.
    dialogs_.textAnswers = {QStringLiteral("*.log")};
    // The handler plays the user while the dialog runs. The pattern is added and the tick set
    // before the dialog is cancelled, and both have to survive the cancelling.
    dialogs_.execHandlers << [](QDialog& d) {
        control<QCheckBox>(d, "ChkSubdir")->setChecked(true);
        control<QPushButton>(d, "CmdAdd")->click();
        control<QPushButton>(d, "CmdCancel")->click();
        return d.result();
    };
    control<QPushButton>(w, "CmdFile", 1)->click();
    // Still the one entry from the drop: the cancelled dialog adds nothing itself.
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 1);
    control<QPushButton>(w, "Command2")->click();
    drop(w, data);
    const QStringList deep = texts(control<FileListBox>(w, "LstFiles"));
    // The two files directly in sub are compared as a set, so either may come first.
    QCOMPARE(QSet<QString>(deep.begin(), deep.begin() + 2),
             QSet<QString>({sub + QStringLiteral("/d.txt"), sub + QStringLiteral("/f.log")}));
    // The rest of the list, so this also proves that there are three entries and that the deeper
    // folder comes after its parent's own files.
    QCOMPARE(deep.mid(2), QStringList{sub + QStringLiteral("/deeper/e.txt")});

    // Anything that is no folder is listed as it was dropped, existing or not.
    data->setUrls({QUrl::fromLocalFile(tree_->filePath(QStringLiteral("gone"))),
                   QUrl::fromLocalFile(tree_->filePath(QStringLiteral("a.txt")))});
    control<QPushButton>(w, "Command2")->click();
    drop(w, data);
    QCOMPARE(
        texts(control<FileListBox>(w, "LstFiles")),
        QStringList({tree_->filePath(QStringLiteral("gone")), tree_->filePath(QStringLiteral("a.txt"))}));
    delete data;
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::dropWithoutFilesAddsNothing()
{
    MainWindow w(dialogs_);
    QMimeData data;
    // The text is the path of an existing file, yet it is plain text and not a URL, so the list
    // must ignore it.
    data.setText(tree_->filePath(QStringLiteral("a.txt")));
    drop(w, &data);
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
}

namespace {

// Fills the add-folder dialog and presses "确定".
std::function<int(QDialog&)> answerFolder(const QString& folder, bool subfolders)
{
    // The folder is captured by value, because the handler runs later, when the dialog opens, and
    // the caller's string may be gone by then.
    return [=](QDialog& d) {
        control<QLineEdit>(d, "txtFolder")->setText(folder);
        control<QCheckBox>(d, "ChkSubdir")->setChecked(subfolders);
        control<QPushButton>(d, "CmdOK")->click();
        return d.result();
    };
}

} // namespace

// Two spellings of one folder, and a link beside a file, in one drop: each file once, where it came first; a
// dropped file stays as it was dropped, between them.
void FileListTest::droppedFoldersAddAFileTheyBothReachOnce()
{
    MainWindow w(dialogs_);
    const QString sub = tree_->filePath(QStringLiteral("sub"));
#ifndef Q_OS_WIN
    // (On Windows QFile::link makes a shortcut, a file of its own; there the two spellings remain.)
    QVERIFY(QFile::link(sub + QStringLiteral("/d.txt"), sub + QStringLiteral("/link.txt")));
#endif
    auto* data = new QMimeData;
    // sub is reached first by its plain path and again as "sub/../sub/". Both lead to d.txt, and
    // link.txt leads there as well, yet one entry is expected, in the place of the first folder.
    data->setUrls({QUrl::fromLocalFile(sub), QUrl::fromLocalFile(tree_->filePath(QStringLiteral("a.txt"))),
                   QUrl::fromLocalFile(sub + QStringLiteral("/../sub/"))});
    drop(w, data);
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")),
             QStringList({sub + QStringLiteral("/d.txt"), tree_->filePath(QStringLiteral("a.txt"))}));
    delete data;
}

void FileListTest::addFolderWalksFlatOrWithSubfolders()
{
    MainWindow w(dialogs_);
    const QString root = tree_->path();
    // The first click on the folder button takes the flat handler, the second the one with
    // subfolders.
    dialogs_.execHandlers << answerFolder(root, false) << answerFolder(root, true);
    // In natural order of their names; a file named "txt" has no ending ".txt".
    const QStringList own = {root + QStringLiteral("/.hidden.txt"), root + QStringLiteral("/a.txt"),
                             root + QStringLiteral("/B.TXT")};

    control<QPushButton>(w, "CmdFile", 1)->click();
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")), own);

    // Emptied so that the second result can be compared whole. Three entries are few enough to go
    // without a question.
    control<QPushButton>(w, "Command2")->click();
    control<QPushButton>(w, "CmdFile", 1)->click();
    // The folder's own files first, then the subfolder's, then the one below it.
    QCOMPARE(
        texts(control<FileListBox>(w, "LstFiles")),
        own + QStringList({root + QStringLiteral("/sub/d.txt"), root + QStringLiteral("/sub/deeper/e.txt")}));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(dialogs_.shown.isEmpty());
}

// A folder of 10,000 files reaches the list in one insertion, so the list and its count are updated once, not
// once per file.
void FileListTest::addFolderOfThousandsOfFilesInsertsThemAtOnce()
{
    QTemporaryDir many;
    for (int i = 0; i < 10000; ++i) {
        // Five digits with leading zeros, log00000.txt to log09999.txt. The files stay empty,
        // since the default pattern looks at names.
        QFile f(many.filePath(QStringLiteral("log%1.txt").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    MainWindow w(dialogs_);
    for (const bool subfolders : {false, true}) {
        dialogs_.questionAnswers << true; // "清空列表" asks before it drops 10,000 entries
        control<QPushButton>(w, "Command2")->click();
        QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
        dialogs_.execHandlers << answerFolder(many.path(), subfolders);
        // Created after clearing and before the click, so it counts the insertions of this one use
        // of the dialog.
        QSignalSpy inserted(control<FileListBox>(w, "LstFiles")->model(), &QAbstractItemModel::rowsInserted);
        control<QPushButton>(w, "CmdFile", 1)->click();
        QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 10000);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(control<QLabel>(w, "lblFileCount")->text(), QStringLiteral("共 10000 个文件"));
    }
}

void FileListTest::addFolderSeparatorMakesNoDifference()
{
    MainWindow w(dialogs_);
    // The same folder with and without a trailing separator. Both must give "sub/d.txt", with no
    // doubled slash.
    dialogs_.execHandlers << answerFolder(tree_->filePath(QStringLiteral("sub")), false)
                          << answerFolder(tree_->filePath(QStringLiteral("sub/")), false);
    control<QPushButton>(w, "CmdFile", 1)->click();
    control<QPushButton>(w, "CmdFile", 1)->click();
    const QString expected = tree_->filePath(QStringLiteral("sub/d.txt"));
    // Two separate uses of the dialog list the file twice; leaving out repeats is expected within
    // a single drop, not between uses.
    QCOMPARE(texts(control<FileListBox>(w, "LstFiles")), QStringList({expected, expected}));
}

void FileListTest::addFolderDialogKeepsItsStateBetweenUses()
{
    MainWindow w(dialogs_);
    const QString root = tree_->path();
    dialogs_.textAnswers = {QStringLiteral("*.log")};
    AddFolderDialog* first = nullptr;
    dialogs_.execHandlers << [&](QDialog& d) {
        auto& f = static_cast<AddFolderDialog&>(d);
        first = &f;
        control<QLineEdit>(f, "txtFolder")->setText(root);
        control<QCheckBox>(f, "ChkSubdir")->setChecked(true);
        control<QPushButton>(f, "CmdAdd")->click();
        // Selecting "*.txt" must not narrow the search. The seven files below need both patterns,
        // so a selection in this list matters for removing and not for finding.
        control<QListWidget>(f, "LstExt")->item(0)->setSelected(true);
        control<QPushButton>(f, "CmdOK")->click();
        return f.result();
    };
    QStringList seenPatterns;
    QString seenFolder;
    // Starts as false, like sameDialog, so the checks below fail if the second handler does not
    // run.
    bool seenTick = false;
    bool sameDialog = false;
    dialogs_.execHandlers << [&](QDialog& d) {
        auto& f = static_cast<AddFolderDialog&>(d);
        sameDialog = &f == first;
        seenPatterns = f.patterns();
        seenFolder = control<QLineEdit>(f, "txtFolder")->text();
        seenTick = control<QCheckBox>(f, "ChkSubdir")->isChecked();
        control<QPushButton>(f, "CmdCancel")->click();
        return f.result();
    };
    control<QPushButton>(w, "CmdFile", 1)->click();
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 7); // five .txt and two .log files
    // Found as a hidden child of the window after "确定": the dialog is kept for the next use and
    // not deleted.
    auto* dialog = w.findChild<AddFolderDialog*>(QStringLiteral("FrmPath"));
    QVERIFY(dialog && dialog->isHidden());
    control<QPushButton>(w, "CmdFile", 1)->click();
    // Comparing addresses is meaningful here because the first dialog was still alive, as just
    // checked, when the second use began.
    QVERIFY(sameDialog);
    QCOMPARE(seenFolder, root);
    QVERIFY(seenTick);
    QCOMPARE(seenPatterns, QStringList({QStringLiteral("*.txt"), QStringLiteral("*.log")}));
    QCOMPARE(dialog->result(), int(QDialog::Rejected));        // "取消" after an earlier "确定"
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 7); // cancelled: nothing added
}

void FileListTest::addFolderAddsNothingWhenCancelledOrEmpty_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("blank folder") << "blank";
    QTest::newRow("no patterns") << "nopatterns";
    QTest::newRow("missing folder") << "missing";
}

void FileListTest::addFolderAddsNothingWhenCancelledOrEmpty()
{
    QFETCH(QString, how);
    MainWindow w(dialogs_);
    const QString root = tree_->path();
    // The folder set first contains matching files, so an empty list at the end is due to the way
    // out that the row takes. Capturing by reference is fine, since the handler runs inside the
    // click below.
    dialogs_.execHandlers << [&](QDialog& d) {
        control<QLineEdit>(d, "txtFolder")->setText(root);
        if (how == QLatin1String("cancel")) {
            control<QPushButton>(d, "CmdCancel")->click();
        } else if (how == QLatin1String("escape")) {
            // QDialog answers the Escape key with reject(), so this takes the same way out.
            d.reject();
        } else if (how == QLatin1String("blank")) {
            // Blanks alone count as no folder, even when the dialog is confirmed.
            control<QLineEdit>(d, "txtFolder")->setText(QStringLiteral("   "));
            control<QPushButton>(d, "CmdOK")->click();
        } else if (how == QLatin1String("nopatterns")) {
            // Removing the single pattern leaves nothing to match, which must mean no files and
            // not every file.
            control<QListWidget>(d, "LstExt")->item(0)->setSelected(true);
            control<QPushButton>(d, "CmdRemove")->click();
            control<QPushButton>(d, "CmdOK")->click();
        } else {
            // Subfolders are ticked too, so the walk through them also has to cope with a starting
            // folder that does not exist.
            control<QLineEdit>(d, "txtFolder")->setText(root + QStringLiteral("/nowhere"));
            control<QCheckBox>(d, "ChkSubdir")->setChecked(true);
            control<QPushButton>(d, "CmdOK")->click();
        }
        return d.result();
    };
    control<QPushButton>(w, "CmdFile", 1)->click();
    QCOMPARE(control<FileListBox>(w, "LstFiles")->count(), 0);
    QVERIFY(dialogs_.shown.isEmpty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void FileListTest::patternInputBox_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("messages");
    const QStringList txt = {QStringLiteral("*.txt")};
    QTest::newRow("new pattern") << true << "*.htm" << QStringList({"*.txt", "*.htm"}) << QStringList();
    // Repeats are recognised without regard to case: "*.TXT" is taken as the "*.txt" already there
    // and is dropped silently.
    QTest::newRow("same but for case") << true << "*.TXT" << txt << QStringList();
    // Confirming the box unchanged returns its default, "*.", which has no ending after the dot
    // and adds nothing.
    QTest::newRow("default answer") << true << "*." << txt << QStringList();
    QTest::newRow("no star dot") << true << "htm" << txt << QStringList();
    QTest::newRow("empty") << true << "" << txt << QStringList();
    QTest::newRow("cancelled") << false << "" << txt << QStringList();
    // The one refusal that is explained to the user; the other unusable answers are passed over
    // without a message.
    QTest::newRow("question mark") << true << "*.h?m" << txt << QStringList({"文件名不能包括“?”！"});
    // Case is ignored when looking for repeats but kept in the stored pattern.
    QTest::newRow("kept as typed") << true << "*.Tar.GZ" << QStringList({"*.txt", "*.Tar.GZ"})
                                   << QStringList();
}

void FileListTest::patternInputBox()
{
    QFETCH(bool, answered);
    QFETCH(QString, answer);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, messages);
    AddFolderDialog f(dialogs_);
    // An empty optional means that the box was cancelled, which differs from an empty string
    // confirmed with OK. Both leave the patterns as they were.
    dialogs_.textAnswers = {answered ? std::optional<QString>(answer) : std::nullopt};
    control<QPushButton>(f, "CmdAdd")->click();
    QCOMPARE(dialogs_.textTitle, QStringLiteral("Lindquay"));
    QCOMPARE(dialogs_.textLabel, QStringLiteral("请输入文件反缀：\n\t如“*.htm”"));
    QCOMPARE(dialogs_.textDefault, QStringLiteral("*."));
    QCOMPARE(f.patterns(), patterns);
    QCOMPARE(dialogs_.messages(), messages);
    for (const auto& s : dialogs_.shown)
        QCOMPARE(s.icon, QMessageBox::Information);
}

void FileListTest::removingAPatternNeedsASelection()
{
    AddFolderDialog f(dialogs_);
    // Without a selection the button explains what is missing and leaves the pattern alone.
    control<QPushButton>(f, "CmdRemove")->click();
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("请选择要移除的文件后缀类型。")});
    QCOMPARE(f.patterns(), QStringList{QStringLiteral("*.txt")});
    control<QListWidget>(f, "LstExt")->item(0)->setSelected(true);
    control<QPushButton>(f, "CmdRemove")->click();
    // The last pattern may be removed as well. Confirming the dialog in that state adds nothing,
    // as the "no patterns" row above shows.
    QVERIFY(f.patterns().isEmpty());
}

void FileListTest::dialogLooksAsDesigned()
{
    AddFolderDialog f(dialogs_);
    QCOMPARE(f.windowTitle(), QStringLiteral("选择目录")); // the desktop adds " — Lindquay"
    QVERIFY(!(f.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(control<QLabel>(f, "Label1")->text(), QStringLiteral("添加文档的目录："));
    QCOMPARE(control<QCheckBox>(f, "ChkSubdir")->text(), QStringLiteral("包括该目录子目录中的文档"));
    // These first-start choices, no subfolders and "*.txt", are also what a dropped folder uses
    // before the dialog has been opened.
    QVERIFY(!control<QCheckBox>(f, "ChkSubdir")->isChecked());
    QCOMPARE(control<QLabel>(f, "Label2")->text(), QStringLiteral("包括以下文件后缀："));
    QCOMPARE(f.patterns(), QStringList{QStringLiteral("*.txt")});
    QCOMPARE(control<QPushButton>(f, "CmdAdd")->text(), QStringLiteral("添加"));
    QCOMPARE(control<QPushButton>(f, "CmdRemove")->text(), QStringLiteral("移除"));
    QCOMPARE(control<QPushButton>(f, "CmdCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(control<QPushButton>(f, "CmdOK")->text(), QStringLiteral("确定"));
    // The button shows an icon in place of a text, so the icon must really be loaded.
    QVERIFY(control<QToolButton>(f, "CmdFolder")->text().isEmpty());
    QVERIFY(!control<QToolButton>(f, "CmdFolder")->icon().isNull());
    QCOMPARE(control<QLineEdit>(f, "txtFolder")->text(), QString()); // nothing stored yet
}

void FileListTest::dialogFolderIsStoredAndRestored()
{
    const QString sub = tree_->filePath(QStringLiteral("sub"));
    {
        MainWindow w(dialogs_);
        dialogs_.execHandlers << [&](QDialog& d) {
            // Cancelled on purpose: the folder is stored from the text field when the dialog goes,
            // whether or not it was confirmed.
            control<QLineEdit>(d, "txtFolder")->setText(sub);
            control<QPushButton>(d, "CmdCancel")->click();
            return d.result();
        };
        control<QPushButton>(w, "CmdFile", 1)->click();
        w.close(); // the dialog goes with the window and stores its folder
        // The window object still exists here, so the dialog has to be gone through closing and
        // not merely through the window's destructor.
        QVERIFY(w.findChild<QDialog*>(QStringLiteral("FrmPath")) == nullptr);
    }
    QCOMPARE(env_->settings()->value(QStringLiteral("Path/Path")).toString(), sub);
    {
        // A dialog without a main window reads the same setting. The inner block ends its life
        // before the stored value is changed below.
        AddFolderDialog f(dialogs_);
        QCOMPARE(control<QLineEdit>(f, "txtFolder")->text(), sub);
    }
    // A stored folder that no longer exists is not offered.
    env_->settings()->setValue(QStringLiteral("Path/Path"), tree_->filePath(QStringLiteral("gone")));
    AddFolderDialog f(dialogs_);
    QCOMPARE(control<QLineEdit>(f, "txtFolder")->text(), QString());
}

void FileListTest::folderButtonUsesThePicker()
{
    AddFolderDialog f(dialogs_);
    // The answer ends in a slash, while the field is expected to show the folder without it.
    dialogs_.folderAnswers = {tree_->path() + QLatin1Char('/')};
    control<QToolButton>(f, "CmdFolder")->click();
    QCOMPARE(control<QLineEdit>(f, "txtFolder")->text(), tree_->path());
    // value(0) gives a default value for an empty list where an index would assert, so a picker
    // that was not opened shows up as a failed comparison.
    QCOMPARE(dialogs_.folderCaptions.value(0), QStringLiteral("请选择一个文件夹"));
    QCOMPARE(dialogs_.folderOwners.value(0), &f);
    control<QToolButton>(f, "CmdFolder")->click(); // cancelled
    // The single answer is used up, so the second click counts as cancelled, and that empties the
    // field instead of keeping the earlier folder.
    QCOMPARE(control<QLineEdit>(f, "txtFolder")->text(), QString());
}

void FileListTest::pickerTitleAndResult_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");
    // An empty caption is replaced by the English default title.
    QTest::newRow("no caption") << ""
                                << "/srv/data"
                                << "Select a Folder..."
                                << "/srv/data";
    // The trailing slash is removed from the result, and the caption is passed on unchanged.
    QTest::newRow("caption") << "请选择一个文件夹"
                             << "/srv/data/"
                             << "请选择一个文件夹"
                             << "/srv/data";
    // The root is the exception to the removal of the slash: without it the path would be empty,
    // which is the result for a cancelled picker.
    QTest::newRow("root") << "x"
                          << "/"
                          << "x"
                          << "/";
    QTest::newRow("cancel") << "x"
                            << ""
                            << "x"
                            << "";
    // Three names of 250 characters with their slashes make 753 characters, which have to come
    // back uncut.
    const QString longPath = QStringLiteral("/") + QString(250, QLatin1Char('a')) + QStringLiteral("/") +
                             QString(250, QLatin1Char('b')) + QStringLiteral("/") +
                             QString(250, QLatin1Char('c'));
    QTest::newRow("long path") << "x" << longPath << "x" << longPath;
}

void FileListTest::pickerTitleAndResult()
{
    QFETCH(QString, caption);
    QFETCH(QString, answer);
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QWidget owner;
    dialogs_.folderAnswers = {answer};
    // The picker returns what it was answered, while the title and the owner window are read from
    // what the fake recorded.
    QCOMPARE(pickFolder(dialogs_, &owner, caption), folder);
    QCOMPARE(dialogs_.folderCaptions, QStringList{title});
    QCOMPARE(dialogs_.folderOwners.value(0), &owner);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
