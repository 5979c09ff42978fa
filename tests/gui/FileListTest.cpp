#include "WindowTestSupport.h"

#include "gui/FileListBox.h"
#include "gui/FileListFrame.h"
#include "gui/FrmPath.h"
#include "gui/clsGetPath.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace lindquay;
using namespace lindquay::test;

namespace {

QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// A drop on the list as the file manager makes it.
void drop(Form1& w, QMimeData* data)
{
    QWidget* target = w.FrameTop->LstFiles->viewport();
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class FileListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addFilesAppendsTheChosenPathsInOrder();
    void removeAndClear();
    void popupMenuEnablesItsEntriesOnlyWithASelection();
    void moveUpAndDownSwapWithTheNeighbourAndKeepTheRow();
    void dropAddsEveryPathInOrder();
    void dropWithoutFilesAddsNothing();
    void addFolderWalksFlatOrWithSubfolders();
    void addFolderSeparatorMakesNoDifference();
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
    FakeDialogs dialogs_;
    std::unique_ptr<QTemporaryDir> tree_;
};

void FileListTest::init()
{
    env_ = std::make_unique<TestEnvironment>();
    dialogs_ = FakeDialogs();
    tree_ = std::make_unique<QTemporaryDir>();
    for (const char* name : {"a.txt", "B.TXT", "c.log", ".hidden.txt", "txt", "a.txt.bak", "sub/d.txt",
                             "sub/deeper/e.txt", "sub/f.log"})
        writeFile(tree_->filePath(QString::fromLatin1(name)), "x\r\n");
}

void FileListTest::cleanup()
{
    tree_.reset();
    env_.reset();
}

void FileListTest::addFilesAppendsTheChosenPathsInOrder()
{
    Form1 w(dialogs_);
    dialogs_.openAnswers = {
        {QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt")}, {QStringLiteral("/data/a.txt")}, {}};
    w.FrameTop->CmdFile[0]->click();
    QCOMPARE(dialogs_.openTitle, QStringLiteral("新增"));
    QCOMPARE(dialogs_.openFilter, QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt")}));
    w.FrameTop->CmdFile[0]->click(); // already listed: listed again
    w.FrameTop->CmdFile[0]->click(); // cancelled
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("/data/b.txt"), QStringLiteral("/data/a.txt"),
                          QStringLiteral("/data/a.txt")}));
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::removeAndClear()
{
    Form1 w(dialogs_);
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    w.FrameTop->CmdFile[2]->click(); // nothing selected
    QCOMPARE(w.FrameTop->LstFiles->count(), 3);
    w.FrameTop->LstFiles->item(1)->setSelected(true);
    w.FrameTop->CmdFile[2]->click();
    QCOMPARE(texts(w.FrameTop->LstFiles), QStringList({QStringLiteral("/a"), QStringLiteral("/c")}));
    w.FrameTop->Command2->click();
    QCOMPARE(w.FrameTop->LstFiles->count(), 0);
    w.FrameTop->Command2->click();
    QCOMPARE(w.FrameTop->LstFiles->count(), 0);
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::popupMenuEnablesItsEntriesOnlyWithASelection()
{
    Form1 w(dialogs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.appendFiles({QStringLiteral("/a"), QStringLiteral("/b")});
    const QPoint firstRow = w.FrameTop->LstFiles->visualItemRect(w.FrameTop->LstFiles->item(0)).center();
    QTest::mouseClick(w.FrameTop->LstFiles->viewport(), Qt::RightButton, Qt::NoModifier, firstRow);
    QVERIFY(w.FrameTop->mnuPopup->isVisible());
    QCOMPARE(w.FrameTop->mnuPopup->actions(), QList<QAction*>({w.FrameTop->mnuUp, w.FrameTop->mnuDown}));
    QCOMPARE(w.FrameTop->mnuUp->text(), QStringLiteral("上移"));
    QCOMPARE(w.FrameTop->mnuDown->text(), QStringLiteral("下移"));
    QVERIFY(!w.FrameTop->mnuUp->isEnabled());
    QVERIFY(!w.FrameTop->mnuDown->isEnabled());
    QVERIFY(w.FrameTop->LstFiles->selectedItems().isEmpty()); // the right button selects nothing
    w.FrameTop->mnuPopup->hide();

    w.FrameTop->LstFiles->item(1)->setSelected(true);
    QTest::mouseClick(w.FrameTop->LstFiles->viewport(), Qt::RightButton, Qt::NoModifier, firstRow);
    QVERIFY(w.FrameTop->mnuPopup->isVisible());
    QVERIFY(w.FrameTop->mnuUp->isEnabled());
    QVERIFY(w.FrameTop->mnuDown->isEnabled());
    QCOMPARE(w.FrameTop->LstFiles->selectedItems(), QList<QListWidgetItem*>{w.FrameTop->LstFiles->item(1)});
    w.FrameTop->mnuPopup->hide();
}

void FileListTest::moveUpAndDownSwapWithTheNeighbourAndKeepTheRow()
{
    Form1 w(dialogs_);
    w.appendFiles({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    const QStringList start = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    w.FrameTop->LstFiles->item(1)->setSelected(true);
    w.FrameTop->mnuUp->trigger();
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    QCOMPARE(w.FrameTop->LstFiles->selectedItems().value(0), w.FrameTop->LstFiles->item(1));
    QCOMPARE(w.FrameTop->LstFiles->item(1)->text(), QStringLiteral("A"));
    w.FrameTop->mnuUp->trigger();
    QCOMPARE(texts(w.FrameTop->LstFiles), start);
    w.FrameTop->mnuDown->trigger();
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    QCOMPARE(w.FrameTop->LstFiles->selectedItems().value(0), w.FrameTop->LstFiles->item(1));

    w.FrameTop->LstFiles->clearSelection();
    w.FrameTop->LstFiles->item(0)->setSelected(true);
    w.FrameTop->mnuUp->trigger(); // first entry: nothing
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    w.FrameTop->LstFiles->clearSelection();
    w.FrameTop->LstFiles->item(2)->setSelected(true);
    w.FrameTop->mnuDown->trigger(); // last entry: nothing
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    w.FrameTop->LstFiles->clearSelection();
    w.FrameTop->mnuDown->trigger(); // no selection: nothing
    w.FrameTop->mnuUp->trigger();
    QCOMPARE(texts(w.FrameTop->LstFiles),
             QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
}

void FileListTest::dropAddsEveryPathInOrder()
{
    Form1 w(dialogs_);
    const QStringList dropped = {
        tree_->filePath(QStringLiteral("c.log")), tree_->filePath(QStringLiteral("a.txt")),
        tree_->filePath(QStringLiteral("sub")), tree_->filePath(QStringLiteral("B.TXT"))};
    QList<QUrl> urls;
    for (const QString& p : dropped)
        urls << QUrl::fromLocalFile(p);
    urls.insert(2, QUrl(QStringLiteral("https://example.org/x.txt"))); // not a local path: skipped
    auto* data = new QMimeData;
    data->setUrls(urls);
    drop(w, data);
    QCOMPARE(texts(w.FrameTop->LstFiles), dropped);
    drop(w, data); // no duplicate check
    QCOMPARE(w.FrameTop->LstFiles->count(), 8);
    delete data;
}

void FileListTest::dropWithoutFilesAddsNothing()
{
    Form1 w(dialogs_);
    QMimeData data;
    data.setText(tree_->filePath(QStringLiteral("a.txt")));
    drop(w, &data);
    QCOMPARE(w.FrameTop->LstFiles->count(), 0);
}

namespace {

// Fills the add-folder dialog and presses "确定".
std::function<int(QDialog&)> answerFolder(const QString& folder, bool subfolders)
{
    return [=](QDialog& d) {
        auto& f = static_cast<FrmPath&>(d);
        f.txtFolder->setText(folder);
        f.ChkSubdir->setChecked(subfolders);
        f.CmdOK->click();
        return f.result();
    };
}

} // namespace

void FileListTest::addFolderWalksFlatOrWithSubfolders()
{
    Form1 w(dialogs_);
    const QString root = tree_->path();
    dialogs_.execHandlers << answerFolder(root, false) << answerFolder(root, true);
    QSet<QString> own = {root + QStringLiteral("/a.txt"), root + QStringLiteral("/B.TXT"),
                         root + QStringLiteral("/.hidden.txt"), root + QStringLiteral("/txt")};

    w.FrameTop->CmdFile[1]->click();
    QStringList flat = texts(w.FrameTop->LstFiles);
    QCOMPARE(QSet<QString>(flat.begin(), flat.end()), own);
    QCOMPARE(flat.size(), 4);

    w.FrameTop->Command2->click();
    w.FrameTop->CmdFile[1]->click();
    const QStringList deep = texts(w.FrameTop->LstFiles);
    QCOMPARE(deep.size(), 6);
    // The folder's own files first, then the subfolder's, then the one below it.
    QCOMPARE(QSet<QString>(deep.begin(), deep.begin() + 4), own);
    QCOMPARE(deep.at(4), root + QStringLiteral("/sub/d.txt"));
    QCOMPARE(deep.at(5), root + QStringLiteral("/sub/deeper/e.txt"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(dialogs_.shown.isEmpty());
}

void FileListTest::addFolderSeparatorMakesNoDifference()
{
    Form1 w(dialogs_);
    dialogs_.execHandlers << answerFolder(tree_->filePath(QStringLiteral("sub")), false)
                          << answerFolder(tree_->filePath(QStringLiteral("sub/")), false);
    w.FrameTop->CmdFile[1]->click();
    w.FrameTop->CmdFile[1]->click();
    const QString expected = tree_->filePath(QStringLiteral("sub/d.txt"));
    QCOMPARE(texts(w.FrameTop->LstFiles), QStringList({expected, expected}));
}

void FileListTest::addFolderDialogKeepsItsStateBetweenUses()
{
    Form1 w(dialogs_);
    const QString root = tree_->path();
    dialogs_.textAnswers = {QStringLiteral("*.log")};
    FrmPath* first = nullptr;
    bool cancelAtFirst = false;
    dialogs_.execHandlers << [&](QDialog& d) {
        auto& f = static_cast<FrmPath&>(d);
        first = &f;
        cancelAtFirst = f.PathCancel;
        f.txtFolder->setText(root);
        f.ChkSubdir->setChecked(true);
        f.CmdAdd->click();
        f.LstExt->item(0)->setSelected(true);
        f.CmdOK->click();
        return f.result();
    };
    QStringList seenPatterns;
    QString seenFolder;
    bool seenTick = false;
    bool sameDialog = false;
    dialogs_.execHandlers << [&](QDialog& d) {
        auto& f = static_cast<FrmPath&>(d);
        sameDialog = &f == first;
        seenPatterns = f.patterns();
        seenFolder = f.txtFolder->text();
        seenTick = f.ChkSubdir->isChecked();
        f.CmdCancel->click();
        return f.result();
    };
    w.FrameTop->CmdFile[1]->click();
    QVERIFY(cancelAtFirst);
    QCOMPARE(w.FrameTop->LstFiles->count(), 8); // six .txt and two .log files
    QVERIFY(w.FrameTop->frmPath() && w.FrameTop->frmPath()->isHidden());
    w.FrameTop->CmdFile[1]->click();
    QVERIFY(sameDialog);
    QCOMPARE(seenFolder, root);
    QVERIFY(seenTick);
    QCOMPARE(seenPatterns, QStringList({QStringLiteral("*.txt"), QStringLiteral("*.log")}));
    QVERIFY(w.FrameTop->frmPath()->PathCancel);
    QCOMPARE(w.FrameTop->LstFiles->count(), 8); // cancelled: nothing added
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
    Form1 w(dialogs_);
    const QString root = tree_->path();
    dialogs_.execHandlers << [&](QDialog& d) {
        auto& f = static_cast<FrmPath&>(d);
        f.txtFolder->setText(root);
        if (how == QLatin1String("cancel")) {
            f.CmdCancel->click();
        } else if (how == QLatin1String("escape")) {
            f.reject();
        } else if (how == QLatin1String("blank")) {
            f.txtFolder->setText(QStringLiteral("   "));
            f.CmdOK->click();
        } else if (how == QLatin1String("nopatterns")) {
            f.LstExt->item(0)->setSelected(true);
            f.CmdRemove->click();
            f.CmdOK->click();
        } else {
            f.txtFolder->setText(root + QStringLiteral("/nowhere"));
            f.ChkSubdir->setChecked(true);
            f.CmdOK->click();
        }
        return f.result();
    };
    w.FrameTop->CmdFile[1]->click();
    QCOMPARE(w.FrameTop->LstFiles->count(), 0);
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
    QTest::newRow("same but for case") << true << "*.TXT" << txt << QStringList();
    QTest::newRow("default answer") << true << "*." << txt << QStringList();
    QTest::newRow("no star dot") << true << "htm" << txt << QStringList();
    QTest::newRow("empty") << true << "" << txt << QStringList();
    QTest::newRow("cancelled") << false << "" << txt << QStringList();
    QTest::newRow("question mark") << true << "*.h?m" << txt << QStringList({"文件名不能包括“?”！"});
    QTest::newRow("kept as typed") << true << "*.Tar.GZ" << QStringList({"*.txt", "*.Tar.GZ"})
                                   << QStringList();
}

void FileListTest::patternInputBox()
{
    QFETCH(bool, answered);
    QFETCH(QString, answer);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, messages);
    FrmPath f(dialogs_);
    dialogs_.textAnswers = {answered ? std::optional<QString>(answer) : std::nullopt};
    f.CmdAdd->click();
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
    FrmPath f(dialogs_);
    f.CmdRemove->click();
    QCOMPARE(dialogs_.messages(), QStringList{QStringLiteral("请选择要移除的文件后缀类型。")});
    QCOMPARE(f.patterns(), QStringList{QStringLiteral("*.txt")});
    f.LstExt->item(0)->setSelected(true);
    f.CmdRemove->click();
    QVERIFY(f.patterns().isEmpty());
}

void FileListTest::dialogLooksAsDesigned()
{
    FrmPath f(dialogs_);
    QCOMPARE(f.windowTitle(), QStringLiteral("选择目录："));
    QVERIFY(!(f.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(f.Label1->text(), QStringLiteral("添加文档的目录："));
    QCOMPARE(f.ChkSubdir->text(), QStringLiteral("包括该目录子目录中的文档"));
    QVERIFY(!f.ChkSubdir->isChecked());
    QCOMPARE(f.Label2->text(), QStringLiteral("包括以下文件后缀："));
    QCOMPARE(f.patterns(), QStringList{QStringLiteral("*.txt")});
    QCOMPARE(f.CmdAdd->text(), QStringLiteral("添加"));
    QCOMPARE(f.CmdRemove->text(), QStringLiteral("移除"));
    QCOMPARE(f.CmdCancel->text(), QStringLiteral("取消"));
    QCOMPARE(f.CmdOK->text(), QStringLiteral("确定"));
    QVERIFY(f.CmdFolder->text().isEmpty());
    QVERIFY(!f.CmdFolder->icon().isNull());
    QVERIFY(f.PathCancel);
    QCOMPARE(f.txtFolder->text(), QString()); // nothing stored yet
}

void FileListTest::dialogFolderIsStoredAndRestored()
{
    const QString sub = tree_->filePath(QStringLiteral("sub"));
    {
        Form1 w(dialogs_);
        dialogs_.execHandlers << [&](QDialog& d) {
            auto& f = static_cast<FrmPath&>(d);
            f.txtFolder->setText(sub);
            f.CmdCancel->click();
            return f.result();
        };
        w.FrameTop->CmdFile[1]->click();
        w.close(); // the dialog goes with the window and stores its folder
        QVERIFY(w.FrameTop->frmPath() == nullptr);
    }
    QCOMPARE(env_->settings()->value(QStringLiteral("Path/Path")).toString(), sub);
    {
        FrmPath f(dialogs_);
        QCOMPARE(f.txtFolder->text(), sub);
    }
    // A stored folder that no longer exists is not offered.
    env_->settings()->setValue(QStringLiteral("Path/Path"), tree_->filePath(QStringLiteral("gone")));
    FrmPath f(dialogs_);
    QCOMPARE(f.txtFolder->text(), QString());
}

void FileListTest::folderButtonUsesThePicker()
{
    FrmPath f(dialogs_);
    dialogs_.folderAnswers = {tree_->path() + QLatin1Char('/')};
    f.CmdFolder->click();
    QCOMPARE(f.txtFolder->text(), tree_->path());
    QCOMPARE(dialogs_.folderCaptions.value(0), QStringLiteral("请选择一个文件夹"));
    QCOMPARE(dialogs_.folderOwners.value(0), &f);
    f.CmdFolder->click(); // cancelled
    QCOMPARE(f.txtFolder->text(), QString());
}

void FileListTest::pickerTitleAndResult_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no caption") << ""
                                << "/srv/data"
                                << "Select a Folder..."
                                << "/srv/data";
    QTest::newRow("caption") << "请选择一个文件夹"
                             << "/srv/data/"
                             << "请选择一个文件夹"
                             << "/srv/data";
    QTest::newRow("root") << "x"
                          << "/"
                          << "x"
                          << "/";
    QTest::newRow("cancel") << "x"
                            << ""
                            << "x"
                            << "";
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
    clsGetPath picker(dialogs_);
    QCOMPARE(picker.Folder(), QString());
    QCOMPARE(picker.Flags(), qint16(0));
    QVERIFY(picker.hwnd() == nullptr);
    QWidget owner;
    picker.setCaption(caption);
    picker.setFlags(0);
    picker.setHwnd(&owner);
    picker.setFolder(QStringLiteral("left over"));
    dialogs_.folderAnswers = {answer};
    picker.GetFolder();
    QCOMPARE(dialogs_.folderCaptions.value(0), title);
    QCOMPARE(dialogs_.folderOwners.value(0), &owner);
    QCOMPARE(picker.Folder(), folder);
}

QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
