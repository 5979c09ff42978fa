// The window as a desktop user expects it: Qt's own texts in the desktop's language, message boxes, a
// resizable window that remembers its place, keyboard shortcuts, tooltips, number boxes that edit like any
// box, and the Find results that can be saved.
#include "WindowTestSupport.h"

#include "gui/DigitFilter.h"
#include "gui/FileListBox.h"
#include "gui/FileListFrame.h"
#include "gui/JobReportBar.h"
#include "gui/QtTranslations.h"
#include "gui/WindowPlace.h"
#include "gui/panels/CommandPanels.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTranslator>

using namespace lindquay;
using namespace lindquay::test;

namespace {

// Lets queued layout requests run, so that geometries are those the user would see.
void settle()
{
    // Laying out a parent can post new layout requests for its children, so one pass may leave
    // sizes half done. Three rounds let nested layouts follow one another.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The primary screen without the space taken by task bars and docks, which is the area the
// placement tests measure against.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The context menu a box shows, opened as the right button opens it; the caller deletes nothing (the menu
// deletes itself when closed).
QMenu* openContextMenu(QWidget* target)
{
    // The event is built on the stack, which is fine because sendEvent delivers it before
    // returning. The menu must still be open by then, so the handler has to show it without
    // running an event loop of its own.
    QContextMenuEvent event(QContextMenuEvent::Mouse, target->rect().center(),
                            target->mapToGlobal(target->rect().center()));
    QCoreApplication::sendEvent(target, &event);
    // Null when no popup opened or the popup isn't a menu; callers check the result before using
    // it.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Looks an action up by object name, so the search doesn't depend on the language of the menu's
// text. It covers the menu's own actions, not those of submenus, and returns null when none
// matches.
QAction* actionNamed(QMenu* menu, const QString& name)
{
    for (QAction* a : menu->actions()) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

} // namespace

// Holds one slot for each behaviour, with a matching _data slot where Qt Test should repeat it
// over a table. Tests build their own MainWindow on the shared fake dialogs, set the answers a
// dialog is to give, act through events or controls, and read back what the fake recorded.
// Settings live in an environment renewed for each test, so a second window in the same test sees
// what the first one stored, and the next test doesn't.
class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void qtTextsFollowTheDesktopsLanguage_data();
    void qtTextsFollowTheDesktopsLanguage();
    void messageBoxesAreWideEnoughForTheirTitle_data();
    void messageBoxesAreWideEnoughForTheirTitle();
    void fileListAndFindResultsTakeTheExtraSpace();
    void windowWorksAt640x480WithEveryEntryReachable();
    void longMessagesKeepTheirBoxOnTheScreen();
    void longReportLineEndsInAnEllipsis();
    void saveDialogAddsTxtToANameWithoutExtension();
    void openDialogTakesTypedNamesOfAnyExtension();
    void placeAndSizeAreStoredAndRestored();
    void maximisedWindowKeepsItsNormalPlace();
    void storedPlaceOffEveryScreenComesBackOnOne();
    void placeOnScreens_data();
    void placeOnScreens();
    void storedPlaceTextsThatAreNoPlaceAreIgnored();
    void shortcutsDoWhatTheirButtonsDo();
    void panelEntriesExplainThemselves_data();
    void panelEntriesExplainThemselves();
    void numberBoxesEditLikeAnyBoxButKeepOnlyDigits_data();
    void numberBoxesEditLikeAnyBoxButKeepOnlyDigits();
    void numberBoxesKeepOnlyTheDigitsOfADrop();
    void findResultsAreReadOnlyAndCanBeSaved();
    void findResultsOpenTheirFileAndCopyItsParts();
    void savingFindResultsThatFailsSaysWhy();

private:
    std::unique_ptr<TestEnvironment> env_;
    // Windows work on this object itself, not on a copy: answers set after a window is built still
    // reach it, and its messages show up here.
    FakeDialogs dialogs_;
};

void DesktopTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    // A fresh object drops the messages, answers and flags of the test or data row before, so
    // counts such as messages().size() start from zero.
    dialogs_ = FakeDialogs();
}

void DesktopTest::cleanup()
{
    // Windows are locals of the test functions, so they are gone by the time the environment goes.
    env_.reset();
}

void DesktopTest::qtTextsFollowTheDesktopsLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    // Tells whether a translator is expected at all; without one, the last three columns hold Qt's
    // English source texts.
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("ok");
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << true << QStringLiteral("取消")
                           << QStringLiteral("查找范围：") << QStringLiteral("确定");
    // A language Qt has no translation for: Qt's English.
    QTest::newRow("no translation") << QLocale(QLocale::Swahili, QLocale::Kenya) << false
                                    << QStringLiteral("Cancel") << QStringLiteral("Look in:")
                                    << QStringLiteral("OK");
}

void DesktopTest::qtTextsFollowTheDesktopsLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, cancel);
    QFETCH(QString, lookIn);
    QFETCH(QString, ok);
    // The result is null when nothing was loaded. Otherwise the translator stays installed in the
    // application until the end of this test takes it out.
    QTranslator* translator = installQtTranslations(*QCoreApplication::instance(), locale);
    QCOMPARE(translator != nullptr, loaded);
    // The standard buttons, the file dialog's labels, and what a message box of ours shows.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    // translate() returns its source text when no installed translator knows it, so the same
    // comparison serves the row without a translation.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    const auto box = Dialogs::messageBox(nullptr, QStringLiteral("处理完成！"), QMessageBox::Information);
    QCOMPARE(box->button(QMessageBox::Ok)->text(), ok);
    if (translator) {
        // The application outlives this data row; a translator left in place would turn the Qt
        // texts of later rows and tests into Chinese.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void DesktopTest::messageBoxesAreWideEnoughForTheirTitle_data()
{
    QTest::addColumn<QString>("text");
    // The icon travels as an int and is cast back in the test, so the enum needs no handling as a
    // column type.
    QTest::addColumn<int>("icon");
    QTest::newRow("completion") << QStringLiteral("处理完成！") << int(QMessageBox::Information);
    QTest::newRow("one character") << QStringLiteral("x") << int(QMessageBox::Warning);
    QTest::newRow("a question") << QStringLiteral("正在处理，是否取消并退出？") << int(QMessageBox::Question);
}

// Compares the box's width with its title, not its text: a one-character message would otherwise
// give a box too narrow to show the title.
void DesktopTest::messageBoxesAreWideEnoughForTheirTitle()
{
    QFETCH(QString, text);
    QFETCH(int, icon);
    const auto box = Dialogs::messageBox(nullptr, text, static_cast<QMessageBox::Icon>(icon));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->windowTitle(), QStringLiteral("Lindquay"));
    // Plain text keeps a message with angle brackets, such as an odd file name, from being read as
    // markup.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The title plus the room a window manager takes for the window's icon and buttons.
    QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle()) + 150,
             qPrintable(QString::number(box->width())));
}

// 640x480 at scale 1 holds what a 1920x1080 screen at scale 2 gives (960x540): every panel's entries can be
// scrolled into view and the run button is on the window.
void DesktopTest::windowWorksAt640x480WithEveryEntryReachable()
{
    MainWindow w(dialogs_);
    const QSize small(640, 480);
    // A window with a layout isn't made smaller than its minimum size hint, so a hint beyond
    // 640x480 would defeat the resize below. The failure text gives the hint's actual size.
    QVERIFY2(w.minimumSizeHint().width() <= small.width() && w.minimumSizeHint().height() <= small.height(),
             qPrintable(
                 QStringLiteral("%1x%2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height())));
    w.resize(small);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle();
    QCOMPARE(w.size(), small);
    auto* scroll = control<QScrollArea>(w, "panelScroll");
    QPushButton* run = control<QPushButton>(w, "CmdDo");
    // Maps the button's corner into window coordinates. contains() asks for the whole button, not
    // just a part, to be inside the window.
    QVERIFY(w.rect().contains(QRect(run->mapTo(&w, QPoint()), run->size())));
    for (int command = 0; command < static_cast<int>(kCommandCount); ++command) {
        // Each command brings in another panel, which may change the layout, so the run button is
        // checked again for every one.
        control<QRadioButton>(w, "OptCommand", command)->click();
        settle();
        QVERIFY(w.rect().contains(QRect(run->mapTo(&w, QPoint()), run->size())));
        QWidget* panel = panelStack(w)->currentWidget();
        const QList<QWidget*> entries = panel->findChildren<QWidget*>();
        int checked = 0;
        for (QWidget* entry : entries) {
            // isVisibleTo leaves out entries the panel hides in its present mode, yet counts those
            // merely scrolled out of view, which are the ones this test is about.
            if (!entry->isVisibleTo(panel) ||
                !(qobject_cast<QLineEdit*>(entry) || qobject_cast<QAbstractButton*>(entry)))
                continue;
            scroll->ensureWidgetVisible(entry, 0, 0);
            settle();
            // The rectangle is in viewport coordinates and is taken after settling, since
            // scrolling moves the panel under the viewport.
            const QRect inView(entry->mapTo(scroll->viewport(), QPoint()), entry->size());
            // Overlap is enough: an entry larger than the viewport could never be inside it as a
            // whole.
            QVERIFY2(scroll->viewport()->rect().intersects(inView),
                     qPrintable(QStringLiteral("%1 of command %2").arg(entry->objectName()).arg(command)));
            ++checked;
        }
        // Without this, a panel whose entries were all skipped would pass with nothing checked.
        QVERIFY(checked > 0);
        // Key and pattern boxes keep a usable width.
        for (const char* name : {"txtDelKey", "txtSearchKey"}) {
            // These two boxes aren't on every panel; where findChild gives null the width check is
            // passed over.
            if (auto* box = panel->findChild<QLineEdit*>(QString::fromLatin1(name)))
                QVERIFY2(box->width() >= 150, name);
        }
    }
}

// Covers both sides of the shortening: a text of 2,501 lines is cut and moved to the details,
// while one of 20 lines is left as it is.
void DesktopTest::longMessagesKeepTheirBoxOnTheScreen()
{
    // Undo's list of 2,500 files it left alone.
    QString text = QStringLiteral("已撤销：恢复 0 个文件；2500 个文件保持原样：");
    for (int i = 0; i < 2500; ++i)
        text += QStringLiteral("\n/数据/第 %1 个文件.txt（处理后被修改过）").arg(i);
    const auto box = Dialogs::messageBox(nullptr, text, QMessageBox::Information);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    settle();
    QVERIFY2(box->height() <= availableArea().height(), qPrintable(QString::number(box->height())));
    // The first lines show; every line is in the scrollable details.
    QCOMPARE(box->detailedText(), text);
    // Sections 0 to 11 are the first 12 lines. The heading and 2,500 files make 2,501 lines, so
    // 2,501 - 12 = 2,489 remain, the number the closing line must give.
    QVERIFY(box->text().startsWith(text.section(QLatin1Char('\n'), 0, 11)));
    QVERIFY2(box->text().endsWith(QStringLiteral("……还有 2489 行，见“显示详情”")), qPrintable(box->text()));
    // A message of a few lines stays whole, with no details.
    const auto shortBox =
        Dialogs::messageBox(nullptr, text.section(QLatin1Char('\n'), 0, 19), QMessageBox::Information);
    // Sections 0 to 19 are 20 lines, more than the 12 a shortened box shows: a text is not cut
    // merely for being longer than that.
    QCOMPARE(shortBox->text(), text.section(QLatin1Char('\n'), 0, 19));
    QVERIFY(shortBox->detailedText().isEmpty());
}

// Hands a made-up report straight to the report bar, so no job has to run. The label must keep the
// whole text for text() and the tooltip, and cut only what it paints.
void DesktopTest::longReportLineEndsInAnEllipsis()
{
    MainWindow w(dialogs_);
    w.resize(640, 480);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto report = std::make_shared<JobReport>();
    report->command = "delete";
    report->outcome = "completed";
    report->listed = 1;
    FileFigures big;
    big.path = "/big.log";
    // The figures agree with each other, 1,234,000 written + 567 removed = 1,234,567 read, and two
    // of them are long enough to need two separators.
    big.linesRead = 1234567;
    big.linesWritten = 1234000;
    big.linesRemoved = 567;
    report->files.push_back(big);
    // Forty notes make the line far wider than 640 pixels, so it has to be cut whatever the font.
    for (int i = 0; i < 40; ++i)
        report->notes.push_back("一条很长的说明，让报告行比窗口宽得多");
    auto* label = control<ElidingLabel>(w, "lblJobReport");
    w.findChild<JobReportBar*>()->showReport(report);
    settle();
    // The expected text comes from the report itself; only the grouping of its counts is spelled
    // out below.
    const QString whole = QString::fromStdString(report->summary());
    // Counts grouped in threes.
    QVERIFY2(whole.contains(QStringLiteral("读取 1,234,567 行，写入 1,234,000 行，删除 567 行")),
             qPrintable(whole));
    QCOMPARE(label->text(), whole);
    QCOMPARE(label->toolTip(), whole);
    // 0x2026 is the single ellipsis character, not three dots. The length check makes sure that
    // text was really left out.
    QVERIFY2(label->shownText().endsWith(QChar(0x2026)) && label->shownText().size() < whole.size(),
             qPrintable(label->shownText()));
    // Measured with the label's own font: the cut text, ellipsis included, must fit the width
    // inside the label's margins.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->contentsRect().width());
}

// Uses the real Dialogs, whose saveFileName blocks until the dialog closes. The answer is
// therefore queued on a timer beforehand and runs inside the dialog's own event loop.
void DesktopTest::saveDialogAddsTxtToANameWithoutExtension()
{
    QTemporaryDir dir;
    Dialogs real;
    QString chosen;
    // The Qt dialog itself, answered as a user types.
    QTimer::singleShot(0, [&] {
        // The timer can fire before the dialog has become the active modal widget, so the lambda
        // waits for it.
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("结果"));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
        // QFileDialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    chosen = real.saveFileName(nullptr, QStringLiteral("保存结果"),
                               QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    // The name was entered without an extension; the returned path carries the .txt of the first
    // filter.
    QCOMPARE(chosen, QDir(dir.path()).filePath(QStringLiteral("结果.txt")));
}

// Names typed into "添加文件"'s dialog are taken whatever their extension, beside the filter's own.
void DesktopTest::openDialogTakesTypedNamesOfAnyExtension()
{
    QTemporaryDir dir;
    for (const char* name : {"a.txt", "b.log", "c.dat"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x\r\n");
    Dialogs real;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Set before the names are entered, because they are relative and are looked up in the
        // dialog's directory.
        dialog->setDirectory(dir.path());
        // This is the object name Qt gives the name box inside its own file dialog, so this step
        // relies on Qt's dialog being shown and not the platform's.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Quotes around each name are how the Qt dialog tells several names in one box apart.
        name->setText(QStringLiteral("\"a.txt\" \"b.log\" \"c.dat\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    const QStringList chosen =
        real.openFileNames(nullptr, QStringLiteral("新增"), QString::fromUtf8(kTextFileFilter));
    QCOMPARE(chosen,
             QStringList({dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("b.log")),
                          dir.filePath(QStringLiteral("c.dat"))}));
}

// Takes sizes at the window's first size, enlarges it by 40 x 160 and compares. Only the file list
// and the Find results may grow; buttons, number boxes and the gaps between commands must stay as
// they were.
void DesktopTest::fileListAndFindResultsTakeTheExtraSpace()
{
    MainWindow w(dialogs_);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(w.minimumSize() != w.maximumSize());
    // Command 3 is Find, the panel holding the results box that shares the extra height with the
    // file list.
    control<QRadioButton>(w, "OptCommand", 3)->click();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle();
    // The layout has to be settled before these are read, as everything below is judged against
    // them.
    const QSize list = control<FileListBox>(w, "LstFiles")->size();
    const QSize results = control<QPlainTextEdit>(w, "txtSearchResult")->size();
    const QRect run = control<QPushButton>(w, "CmdDo")->geometry();
    const QSize key = control<QLineEdit>(w, "txtSearchCount")->size();
    const int commandGap =
        control<QRadioButton>(w, "OptCommand", 1)->y() - control<QRadioButton>(w, "OptCommand", 0)->y();
    // At its first size the command buttons are spread over the column's height.
    QWidget* column = control<QRadioButton>(w, "OptCommand", 0)->parentWidget()->parentWidget();
    QRadioButton* last = control<QRadioButton>(w, "OptCommand", static_cast<int>(kCommandCount) - 1);
    // The last button's lower edge, in the column's coordinates, must lie below 80 percent of the
    // column's height.
    QVERIFY(last->mapTo(column, QPoint(0, last->height())).y() > column->height() * 8 / 10);

    // The extra height is shared: each of the two boxes must gain at least 40 pixels, and together
    // at least 150 of the 160. The 10 left over allow for rounding and spacing.
    w.resize(w.width() + 40, w.height() + 160);
    settle();
    QVERIFY(control<FileListBox>(w, "LstFiles")->width() >= list.width() + 40);
    QVERIFY(control<FileListBox>(w, "LstFiles")->height() >= list.height() + 40);
    QVERIFY(control<QPlainTextEdit>(w, "txtSearchResult")->height() >= results.height() + 40);
    QVERIFY(control<FileListBox>(w, "LstFiles")->height() +
                control<QPlainTextEdit>(w, "txtSearchResult")->height() >=
            list.height() + results.height() + 150);
    // The rest keeps its size and spacing.
    QCOMPARE(control<QPushButton>(w, "CmdDo")->size(), run.size());
    QCOMPARE(control<QLineEdit>(w, "txtSearchCount")->size(), key);
    QCOMPARE(control<QRadioButton>(w, "OptCommand", 1)->y() - control<QRadioButton>(w, "OptCommand", 0)->y(),
             commandGap);

    // With another panel in view the file list takes all the extra height; the panel keeps its own.
    const int listWithFind = control<FileListBox>(w, "LstFiles")->height();
    control<QRadioButton>(w, "OptCommand", 0)->click();
    settle();
    QVERIFY(control<FileListBox>(w, "LstFiles")->height() > listWithFind);
    // Compared with the height of a number box on the Find panel, with two pixels of tolerance: a
    // box that stretched with the window would be far taller.
    QVERIFY(control<QLineEdit>(w, "txtLines")->height() <= key.height() + 2);

    // Comes last, since maximising changes the sizes the checks above compare.
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
}

// Takes a place through its whole way: geometry, settings text written on closing, and a second
// window built from those settings.
void DesktopTest::placeAndSizeAreStoredAndRestored()
{
    const QRect area = availableArea();
    QRect place;
    {
        MainWindow w(dialogs_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Adding to the minimum size hint gives a size the layout accepts, so the window won't be
        // enlarged behind the test's back.
        place = QRect(area.topLeft() + QPoint(15, 25), w.minimumSizeHint() + QSize(30, 20));
        w.setGeometry(place);
        // A window manager may apply a geometry later than the call, so the test waits before
        // closing; otherwise an older place could be stored.
        QTRY_COMPARE(w.geometry(), place);
        // The settings are read right after this, so closing has to write them. The block then
        // destroys the first window before the second is built.
        w.close();
    }
    auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Window/Position")).toString(), pointText(place.topLeft()));
    QCOMPARE(s->value(QStringLiteral("Window/Size")).toString(), sizeText(place.size()));
    QCOMPARE(s->value(QStringLiteral("Window/Maximized")).toString(), QStringLiteral("0"));
    MainWindow w(dialogs_);
    // The second window isn't shown yet: its place has to be restored during construction.
    QCOMPARE(w.geometry(), place);
    QVERIFY(!(w.windowState() & Qt::WindowMaximized));
}

// Maximising must not overwrite the normal place. The settings keep the state and the normal size
// side by side, so that leaving the maximised state gives the earlier window back.
void DesktopTest::maximisedWindowKeepsItsNormalPlace()
{
    const QRect area = availableArea();
    QRect place;
    {
        MainWindow w(dialogs_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        place = QRect(area.topLeft() + QPoint(5, 10), w.minimumSizeHint() + QSize(10, 10));
        w.setGeometry(place);
        // The normal geometry has to be in effect before maximising, as that is what the window
        // remembers.
        QTRY_COMPARE(w.geometry(), place);
        w.showMaximized();
        QTRY_VERIFY(w.isMaximized());
        w.close();
    }
    auto s = env_->settings();
    QCOMPARE(s->value(QStringLiteral("Window/Maximized")).toString(), QStringLiteral("1"));
    // The size before maximising, not the size of the maximised window.
    QCOMPARE(s->value(QStringLiteral("Window/Size")).toString(), sizeText(place.size()));
    MainWindow w(dialogs_);
    // The state is set before the window is shown, so it can open maximised straight away.
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    w.show();
    QTRY_VERIFY(w.isMaximized());
    // normalGeometry() is the place the window would return to, while geometry() now gives the
    // maximised one.
    QCOMPARE(w.normalGeometry(), place);
}

void DesktopTest::storedPlaceOffEveryScreenComesBackOnOne()
{
    const QRect area = availableArea();
    // Written before the window exists, because the stored place is read while it is being built.
    env_->settings()->setValue(QStringLiteral("Window/Position"),
                               pointText(area.bottomRight() + QPoint(5000, 5000)));
    env_->settings()->setValue(QStringLiteral("Window/Size"), QStringLiteral("100000,100000"));
    MainWindow w(dialogs_);
    // Both stored values are out of range, so the place has to be moved and the size reduced
    // before the window lies within the area.
    QVERIFY2(area.contains(w.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
    QCOMPARE(w.geometry().center(), area.center());
}

// Gives plain rectangles for the stored place and the screens, so layouts with two monitors can be
// tried on a machine with one. The first screen in the list is also the one a lost window returns
// to.
void DesktopTest::placeOnScreens_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("placed");
    const QRect primary(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    const QList<QRect> one = {primary};
    const QList<QRect> two = {primary, second};
    QTest::newRow("on the screen") << QRect(100, 100, 800, 600) << one << QRect(100, 100, 800, 600);
    // From x = -600 a width of 800 still leaves 200 pixels on the screen, enough to drag the
    // window back, so the place is kept.
    QTest::newRow("left part off, title bar reachable")
        << QRect(-600, 50, 800, 600) << one << QRect(-600, 50, 800, 600);
    // Nothing of it is on the screen, so it is centred: x = (1920 - 800) / 2 = 560 and y = (1080 -
    // 600) / 2 = 240.
    QTest::newRow("off to the right") << QRect(5000, 100, 800, 600) << one << QRect(560, 240, 800, 600);
    // At x = 1880 only 1920 - 1880 = 40 pixels remain visible, which counts as lost.
    QTest::newRow("only a sliver on") << QRect(1880, 100, 800, 600) << one << QRect(560, 240, 800, 600);
    QTest::newRow("title bar above the top")
        << QRect(100, -300, 800, 600) << one << QRect(560, 240, 800, 600);
    QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << two << QRect(2000, 100, 800, 600);
    QTest::newRow("second screen gone") << QRect(2000, 100, 800, 600) << one << QRect(560, 240, 800, 600);
    // The top left corner is good, so only the size is cut to the screen's 1920 x 1080.
    QTest::newRow("larger than its screen") << QRect(0, 0, 3000, 2000) << one << QRect(0, 0, 1920, 1080);
    // The size is cut first and the result centred: the width goes from 3000 to 1920, which gives
    // x = 0, and y = (1080 - 500) / 2 = 290.
    QTest::newRow("off and larger") << QRect(-9000, 0, 3000, 500) << one << QRect(0, 290, 1920, 500);
}

void DesktopTest::placeOnScreens()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, placed);
    // The qualified name is needed: inside the class, placeOnScreens alone means this test slot,
    // which hides the free function.
    QCOMPARE(lindquay::placeOnScreens(stored, screens, screens.first()), placed);
}

void DesktopTest::storedPlaceTextsThatAreNoPlaceAreIgnored()
{
    // A point may be negative, as on a screen left of the primary one, and a blank after the comma
    // is accepted.
    QCOMPARE(pointFromText(QStringLiteral("-20, 35")), std::optional<QPoint>(QPoint(-20, 35)));
    QCOMPARE(sizeFromText(QStringLiteral("800,600")), std::optional<QSize>(QSize(800, 600)));
    // A size needs exactly two numbers, both above zero; a missing, extra, non-numeric, zero or
    // negative part gives no size at all.
    for (const char* bad : {"", "800", "800,600,1", "a,b", "0,600", "800,-1"})
        QVERIFY2(!sizeFromText(QString::fromLatin1(bad)), bad);
    QVERIFY(!pointFromText(QStringLiteral("1;2")));

    // A window whose stored size is none starts at its own size, centred.
    env_->settings()->setValue(QStringLiteral("Window/Size"), QStringLiteral("wide,tall"));
    // This text isn't a point either, so the window gets no position from the settings and has to
    // choose its own.
    env_->settings()->setValue(QStringLiteral("Window/Position"), QStringLiteral("?"));
    MainWindow w(dialogs_);
    MainWindow fresh(dialogs_);
    QCOMPARE(w.size(), fresh.size());
    QCOMPARE(w.geometry().center(), availableArea().center());
}

void DesktopTest::shortcutsDoWhatTheirButtonsDo()
{
    MainWindow w(dialogs_);
    w.show();
    // Shortcuts fire only in the active window, so being exposed isn't enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Ctrl+Enter runs "处理", also from a number box; here the list is empty.
    control<QLineEdit>(w, "txtLines")->setFocus();
    // Sent to the window itself; the next two go to a number box and, with the keypad's Enter key,
    // to the file list. Either could otherwise take the key for itself.
    QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("没有需要处理的文件！")});
    QTest::keyClick(control<QLineEdit>(w, "txtLines"), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(control<FileListBox>(w, "LstFiles"), Qt::Key_Enter,
                    Qt::ControlModifier | Qt::KeypadModifier);
    // One message for each of the three key presses: the shortcut neither gets lost in a box nor
    // fires twice.
    QCOMPARE(dialogs_.messages().size(), 3);
    QCOMPARE(control<QLineEdit>(w, "txtLines")->text(), QString());

    // Ctrl+O adds files as "添加文件" does.
    dialogs_.openAnswers = {{QStringLiteral("/data/a.txt")}};
    // The fake dialog hands back the prepared path, so the title and the list show that the
    // shortcut took the same way as the button.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs_.openTitle, QStringLiteral("新增"));
    QCOMPARE(w.listedFiles(), QStringList{QStringLiteral("/data/a.txt")});

    // The menus open with Alt and their letter; Ctrl+Q closes the window as "退出" does, storing the
    // settings.
    for (const char* access : {"&F", "&O", "&H"}) {
        bool found = false;
        // The ampersand marks the letter that opens a menu with Alt, so looking for "&F" checks
        // the key and not just the name.
        for (QAction* a : w.menuBar()->actions())
            found = found || a->text().contains(QString::fromLatin1(access));
        QVERIFY2(found, access);
    }
    control<QRadioButton>(w, "OptCommand", 2)->click();
    // Command 2 was chosen just before, so finding "2" in the settings shows that closing by
    // shortcut stored the present state.
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(env_->settings()->value(QStringLiteral("Command/Command")).toString(), QStringLiteral("2"));
}

// One row for each control, so that a missing tooltip is reported under the name of its control.
void DesktopTest::panelEntriesExplainThemselves_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"txtLines",         "txtHeadLines",
                             "txtSplitOutDir",   "txtNewName",
                             "txtUniteFile",     "TxtUniteBlankLines",
                             "txtDelLinesStart", "txtDelLinesEnd",
                             "txtDelKey",        "TxtDelLineKeyCount",
                             "txtSearchKey",     "txtSearchCount",
                             "txtSearchResult",  "txtLineHead",
                             "CmbLineHeader",    "ChkHeaderName",
                             "txtLineTail",      "CmdFile0",
                             "CmdFile1",         "CmdFile2",
                             "Command2",         "CmdDo"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A control that can't be found fails as well, so a renamed one isn't passed over. For the four
// number boxes named below, the tooltip must also contain a 1.
void DesktopTest::panelEntriesExplainThemselves()
{
    QFETCH(QString, name);
    MainWindow w(dialogs_);
    auto* entry = w.findChild<QWidget*>(name);
    QVERIFY(entry);
    QVERIFY(!entry->toolTip().isEmpty());
    // A number's tooltip says what the number counts, and from where.
    if (name == QLatin1String("txtLines") || name == QLatin1String("txtSearchCount") ||
        name == QLatin1String("TxtDelLineKeyCount") || name == QLatin1String("txtDelLinesStart"))
        QVERIFY2(entry->toolTip().contains(QLatin1Char('1')), qPrintable(entry->toolTip()));
}

void DesktopTest::numberBoxesEditLikeAnyBoxButKeepOnlyDigits_data()
{
    QTest::addColumn<QString>("box");
    for (const char* name : {"txtLines", "txtHeadLines", "txtNewName", "TxtUniteBlankLines",
                             "txtDelLinesStart", "txtDelLinesEnd", "txtSearchCount"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Goes through the ways text gets into a number box, namely paste keys, the context menu, undo and
// typing, and follows the box's content step by step. Each step starts from the text the one
// before left, so their order matters.
void DesktopTest::numberBoxesEditLikeAnyBoxButKeepOnlyDigits()
{
    QFETCH(QString, box);
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* edit = w.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    edit->clear();
    edit->setFocus();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Paste keeps the ASCII digits, full-width digits made ASCII: "1kill２3" gives "123".
    clipboard->setText(QStringLiteral("1kill２3"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("123"));
    clipboard->setText(QStringLiteral(" 4-"));
    // Shift+Insert is the other paste key and must be filtered too. The cursor stands behind the
    // first paste, so the 4 of " 4-" is added at the end: "123" becomes "1234".
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(edit->text(), QStringLiteral("1234"));
    // Undo takes back one paste at a time.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // Only the second paste is undone. A filter that replaced the whole text could not keep the
    // two pastes as separate steps.
    QCOMPARE(edit->text(), QStringLiteral("123"));

    // Select all, copy, cut and undo as in any box.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), QStringLiteral("123"));
    // Emptied before copying, and again before cutting, so the text found afterwards must come
    // from that key.
    clipboard->clear();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("123"));
    clipboard->clear();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(clipboard->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // A cut is undone in one step, and the clipboard isn't touched by it.
    QCOMPARE(edit->text(), QStringLiteral("123"));

    // Text with no digit at all leaves the box as it was.
    clipboard->setText(QStringLiteral("kill"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("123"));

    // The context menu's paste is filtered the same way.
    edit->setCursorPosition(0);
    // The cursor was moved to the front, so the 9 kept from the pasted text lands before "123" and
    // gives "9123".
    clipboard->setText(QStringLiteral("x９"));
    QMenu* menu = openContextMenu(edit);
    QVERIFY(menu);
    // Found by the object name of the standard paste action, since its text changes with the
    // language.
    QAction* paste = actionNamed(menu, QStringLiteral("edit-paste"));
    QVERIFY(paste);
    paste->trigger();
    menu->close();
    QCOMPARE(edit->text(), QStringLiteral("9123"));

    // Typed full-width digits become ASCII; anything else typed stays out.
    edit->clear();
    for (const QString& typed : {QStringLiteral("７"), QStringLiteral("ａ"), QStringLiteral("8")}) {
        // Built by hand with an unknown key code, so that the event's text alone decides: the
        // full-width 7 comes in as "7", the full-width letter stays out and "8" is taken, giving
        // "78".
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(edit, &press);
    }
    QCOMPARE(edit->text(), QStringLiteral("78"));
    // The ten full-width digits become 0 to 9, then come the 0 and 9 of "0-9". Superscripts and
    // Arabic-Indic digits are dropped, although Unicode counts them as digits too.
    QCOMPARE(DigitFilter::digitsOf(QStringLiteral("０１２３４５６７８９ 0-9 ¹²٣")),
             QStringLiteral("012345678909"));
}

// Sends the drag events directly, as a real drag can't be started from a test. The text keeps 1,
// 0, a full-width 0 and 0, so "1000" joins the 5 already there and makes "51000".
void DesktopTest::numberBoxesKeepOnlyTheDigitsOfADrop()
{
    MainWindow w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit* edit = control<QLineEdit>(w, "txtLines");
    edit->setText(QStringLiteral("5"));
    // The events hold only a pointer to this data, so it has to live until the drop has been
    // handled.
    QMimeData data;
    data.setText(QStringLiteral("共 1,0０0 行"));
    // Three pixels from the right edge is beyond the single digit in the box, so the drop goes in
    // behind it.
    const QPoint end(edit->width() - 3, edit->height() / 2);
    QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &enter);
    QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &drop);
    QCOMPARE(edit->text(), QStringLiteral("51000"));
    // Acceptance is how the source of a drag learns that its data was taken; the drop without
    // digits below must be refused and leave the box alone.
    QVERIFY(drop.isAccepted());

    QMimeData words;
    words.setText(QStringLiteral("kill"));
    QDropEvent none(QPointF(end), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &none);
    QCOMPARE(edit->text(), QStringLiteral("51000"));
    QVERIFY(!none.isAccepted());
}

void DesktopTest::findResultsOpenTheirFileAndCopyItsParts()
{
    QTemporaryDir dir;
    // A folder whose name holds the words an entry is made of.
    const QString odd = dir.filePath(QStringLiteral("报告 第3行找到：旧"));
    // The odd folder must really exist, as b.txt is written into it.
    QVERIFY(QDir().mkpath(odd));
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = odd + QStringLiteral("/b.txt");
    writeFile(a, "x\r\n");
    writeFile(b, "y\r\n");
    MainWindow w(dialogs_);
    control<QRadioButton>(w, "OptCommand", 3)->click();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPlainTextEdit* results = control<QPlainTextEdit>(w, "txtSearchResult");
    results->setPlainText(
        QStringLiteral("文件：%1 第1行找到：甲 第2行找到：乙\n文件：%2 第20行找到：丙").arg(a, b));
    // Gives a point on the text of the numbered block, in the viewport's coordinates. The cursor
    // rectangle marks the start of the line, and 20 pixels to the right is inside its first
    // characters.
    const auto lineAt = [&](int block) {
        QTextCursor cursor(results->document()->findBlockByNumber(block));
        return results->cursorRect(cursor).center() + QPoint(20, 0);
    };

    // A double click opens the entry's file in the desktop's editor.
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, lineAt(1));
    QCOMPARE(dialogs_.opened, QStringList{b});
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, lineAt(0));
    QCOMPARE(dialogs_.opened, QStringList({b, a}));

    // The menu copies the line found or the path, and opens the file as well.
    QContextMenuEvent at(QContextMenuEvent::Mouse, lineAt(0), results->viewport()->mapToGlobal(lineAt(0)));
    QCoreApplication::sendEvent(results->viewport(), &at);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    actionNamed(menu, QStringLiteral("mnuCopyResultLine"))->trigger();
    // Here the found text contains a marker, so this entry has to be cut at the first one.
    // Together with b.txt's entry this rules out always cutting at the first or always at the
    // last.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("甲 第2行找到：乙"));
    // trigger() runs an action without closing the menu, so the same menu serves for both copies.
    actionNamed(menu, QStringLiteral("mnuCopyResultPath"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), a);
    menu->close();

    // No program for it: said, not silent.
    dialogs_.desktopOpens = false;
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, lineAt(1));
    QCOMPARE(dialogs_.messages(),
             QStringList{QStringLiteral("无法打开文件“%1”：桌面没有可以打开它的程序").arg(b)});

    // A text that is no entry opens nothing.
    results->setPlainText(QStringLiteral("not an entry"));
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, lineAt(0));
    // The third opening is the failed attempt above, which the fake records as well; the text that
    // is no entry adds nothing.
    QCOMPARE(dialogs_.opened.size(), 3);
}

// Follows the results box from empty to saved: the menu's save action is off without results, keys
// can't change the text, and the saved file replaces an existing one.
void DesktopTest::findResultsAreReadOnlyAndCanBeSaved()
{
    QTemporaryDir dir;
    MainWindow w(dialogs_);
    control<QRadioButton>(w, "OptCommand", 3)->click();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPlainTextEdit* results = control<QPlainTextEdit>(w, "txtSearchResult");
    QVERIFY(results->isReadOnly());
    // Read-only must not mean untouchable: selecting by mouse and by keyboard both stay possible,
    // and the copying below depends on it.
    QVERIFY(results->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(results->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    // Nothing to save yet.
    QMenu* menu = openContextMenu(results->viewport());
    QVERIFY(menu);
    QAction* save = actionNamed(menu, QStringLiteral("mnuSaveResults"));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("保存结果…"));
    // The action is shown but disabled while there is nothing to save.
    QVERIFY(!save->isEnabled());
    menu->close();

    results->setPlainText(QStringLiteral("文件：/a.txt 第1行找到：甲\n文件：/b.txt 第20行找到：乙"));
    results->setFocus();
    QTest::keyClicks(results, QStringLiteral("typed"));
    QTest::keyClick(results, Qt::Key_Backspace);
    QCOMPARE(results->toPlainText(),
             QStringLiteral("文件：/a.txt 第1行找到：甲\n文件：/b.txt 第20行找到：乙"));
    // Selectable and copyable.
    QTest::keyClick(results, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("第20行找到：乙")));

    const QString target = dir.filePath(QStringLiteral("结果.txt"));
    // The target already has other content, so the comparison after saving also shows that the old
    // text is gone.
    writeFile(target, "old\r\n");
    // Holds a single answer. The first save uses it up, and the second one, at the end, finds none
    // and counts as cancelled.
    dialogs_.saveAnswers = {target};
    // The menu is opened anew, because whether saving is enabled has to reflect the text set since
    // the first one.
    menu = openContextMenu(results->viewport());
    QVERIFY(menu);
    save = actionNamed(menu, QStringLiteral("mnuSaveResults"));
    QVERIFY(save && save->isEnabled());
    save->trigger();
    menu->close();
    QCOMPARE(dialogs_.saveTitle, QStringLiteral("保存结果"));
    // The box separates its lines with a line feed; the file gets CR LF after each one, the last
    // included, in UTF-8.
    QCOMPARE(readFile(target),
             QStringLiteral("文件：/a.txt 第1行找到：甲\r\n文件：/b.txt 第20行找到：乙\r\n").toUtf8());
    // A save that succeeds is silent: no message box is shown for it.
    QVERIFY(dialogs_.shown.isEmpty());

    // A cancelled save dialog writes nothing.
    w.find()->saveResults();
    QCOMPARE(readFile(target),
             QStringLiteral("文件：/a.txt 第1行找到：甲\r\n文件：/b.txt 第20行找到：乙\r\n").toUtf8());
}

// Saving into a folder that doesn't exist must give exactly one warning, which begins with the
// target's full path and ends with the reason.
void DesktopTest::savingFindResultsThatFailsSaysWhy()
{
    QTemporaryDir dir;
    MainWindow w(dialogs_);
    control<QPlainTextEdit>(w, "txtSearchResult")->setPlainText(QStringLiteral("文件：/a.txt 第1行找到：x"));
    // None of these folders are created, so the file can't be opened for writing.
    const QString target = dir.filePath(QStringLiteral("no/such/folder/r.txt"));
    dialogs_.saveAnswers = {target};
    // Called directly, without the menu, as only the handling of the failure matters here.
    w.find()->saveResults();
    QCOMPARE(dialogs_.shown.size(), 1);
    const QString text = dialogs_.shown.value(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("保存结果“") + target + QStringLiteral("”失败：")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("文件或文件夹不存在")), qPrintable(text));
    QCOMPARE(dialogs_.shown.value(0).icon, QMessageBox::Warning);
}

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
