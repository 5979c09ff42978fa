#include "gui/Form1.h"

#include "filelist/FolderWalk.h"
#include "gui/AppIcon.h"
#include "gui/Dialogs.h"
#include "gui/DigitFilter.h"
#include "gui/FileListBox.h"
#include "gui/FrmPath.h"
#include "gui/Settings.h"
#include "gui/clsGetPath.h"
#include "gui/frmAbout.h"
#include "textio/SafeRewrite.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace lindquay {

namespace {

const std::array<const char*, 7> kCommandCaptions = {
    "文本文件拆分", "文本文件合并", "特定行删除", "特定行查找", "删除重复行", "文本行排序", "设置行首行尾"};
const char* const kDistinctIdle = "滤除同一文件中的重复行...";

template <class T> T* named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QLabel* label(const char* text, const char* name, QWidget* parent)
{
    return named(new QLabel(QString::fromUtf8(text), parent), QString::fromLatin1(name));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Paths go to the core in the file system's encoding.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromLocalPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

// Carries the branch's calls from the job's thread to the window. Messages, pickers and focus moves block the
// job until the window has handled them; status texts and Find lines results are queued.
class Form1::WindowUi : public BranchUi
{
public:
    explicit WindowUi(Form1& window) : window_(window) {}

    void showMessage(const std::string& text, Icon icon) override
    {
        onWindow([&] { window_.message(QString::fromStdString(text), icon == Icon::Question); });
    }
    void setFocus(std::string_view control) override
    {
        const std::string name(control);
        onWindow([&] {
            if (window_.running_)
                window_.pendingFocus_ = name;
            else if (QWidget* w = window_.control(name))
                w->setFocus(Qt::OtherFocusReason);
        });
    }
    void setText(std::string_view control, const std::string& text) override
    {
        const std::string name(control);
        onWindow([&] {
            window_.flushAppends();
            QWidget* w = window_.control(name);
            const QString value = QString::fromStdString(text);
            if (auto* line = qobject_cast<QLineEdit*>(w))
                line->setText(value);
            else if (auto* box = qobject_cast<QPlainTextEdit*>(w))
                box->setPlainText(value);
            else if (auto* lbl = qobject_cast<QLabel*>(w))
                lbl->setText(value);
        });
    }
    void appendText(std::string_view, const std::string& text) override
    {
        bool post = false;
        {
            std::lock_guard lock(window_.appendMutex_);
            window_.pendingAppend_ += text;
            post = !window_.appendPosted_;
            window_.appendPosted_ = true;
        }
        if (post)
            QMetaObject::invokeMethod(
                &window_, [this] { window_.flushAppends(); }, Qt::QueuedConnection);
    }
    void openPicker(Picker picker) override
    {
        onWindow([&] {
            if (picker == Picker::SplitOutDir)
                window_.CmdSplitOutDir_Click();
            else
                window_.CmdUniteOutFile_Click();
        });
    }
    void setBusy(bool busy) override
    {
        onWindow([&] { window_.setBusy(busy); });
    }

private:
    template <class F> void onWindow(F&& f)
    {
        if (QThread::currentThread() == window_.thread())
            f();
        else
            QMetaObject::invokeMethod(&window_, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    Form1& window_;
};

Form1::Form1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                              Qt::CustomizeWindowHint),
      dialogs_(dialogs), ui_(std::make_unique<WindowUi>(*this))
{
    formLoaded_ = false;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kAppTitle);
    setWindowIcon(appIcon());

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    QWidget* column = buildCommandColumn();
    layout->addWidget(column);
    auto* right = new QVBoxLayout;
    QWidget* files = buildFileList();
    QWidget* panels = buildPanels();
    right->addWidget(files);
    right->addWidget(panels, 1);
    right->addWidget(buildRunBar());
    layout->addLayout(right, 1);
    setCentralWidget(central);
    inputAreas_ = {column, files, panels};
    buildMenus();

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &Form1::updateProgress);

    OptCommand[0]->setChecked(true);
    showPanel(0);
    restoreSettings();

    adjustSize();
    setFixedSize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    formLoaded_ = true;
}

Form1::~Form1()
{
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    setBusy(false);
    delete frmPath_;
}

QWidget* Form1::buildCommandColumn()
{
    auto* frame = named(new QGroupBox(this), QStringLiteral("Frame1"));
    auto* layout = new QVBoxLayout(frame);
    auto* group = new QButtonGroup(frame);
    for (int i = 0; i < 7; ++i) {
        OptCommand[i] = named(new QRadioButton(QString::fromUtf8(kCommandCaptions[i]), frame),
                              QStringLiteral("OptCommand%1").arg(i));
        group->addButton(OptCommand[i], i);
        layout->addWidget(OptCommand[i]);
        if (i < 6)
            layout->addStretch(1);
        connect(OptCommand[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                showPanel(i);
        });
    }
    return frame;
}

QWidget* Form1::buildFileList()
{
    FrameTop = named(new QGroupBox(QStringLiteral("待处理文件"), this), QStringLiteral("FrameTop"));
    auto* layout = new QHBoxLayout(FrameTop);
    LstFiles = named(new FileListBox(FrameTop), QStringLiteral("LstFiles"));
    LstFiles->setMinimumSize(420, 170);
    layout->addWidget(LstFiles, 1);
    auto* buttons = new QVBoxLayout;
    const char* captions[] = {"添加文件", "添加目录", "移除文件"};
    for (int i = 0; i < 3; ++i) {
        CmdFile[i] = named(new QPushButton(QString::fromUtf8(captions[i]), FrameTop),
                           QStringLiteral("CmdFile%1").arg(i));
        buttons->addWidget(CmdFile[i]);
        connect(CmdFile[i], &QPushButton::clicked, this, [this, i] { CmdFile_Click(i); });
    }
    Command2 = named(new QPushButton(QStringLiteral("清空列表"), FrameTop), QStringLiteral("Command2"));
    buttons->addWidget(Command2);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);

    mnuPopup = named(new QMenu(QStringLiteral("mnuPopup"), this), QStringLiteral("mnuPopup"));
    mnuUp = mnuPopup->addAction(QStringLiteral("上移"));
    mnuUp->setObjectName(QStringLiteral("mnuUp"));
    mnuDown = mnuPopup->addAction(QStringLiteral("下移"));
    mnuDown->setObjectName(QStringLiteral("mnuDown"));
    connect(mnuUp, &QAction::triggered, this, &Form1::mnuUp_Click);
    connect(mnuDown, &QAction::triggered, this, &Form1::mnuDown_Click);
    connect(LstFiles, &FileListBox::rightPressed, this, &Form1::showListMenu);
    connect(LstFiles, &FileListBox::urlsDropped, this, &Form1::LstFiles_Drop);
    return FrameTop;
}

QWidget* Form1::buildPanels()
{
    fraCommandBox = named(new QGroupBox(this), QStringLiteral("fraCommand"));
    auto* layout = new QVBoxLayout(fraCommandBox);
    fraCommandStack = new QStackedWidget(fraCommandBox);
    layout->addWidget(fraCommandStack);
    fraCommand = {buildSplitPanel(),    buildMergePanel(), buildDeletePanel(),  buildFindPanel(),
                  buildDistinctPanel(), buildSortPanel(),  buildHeadTailPanel()};
    for (int i = 0; i < 7; ++i) {
        fraCommand[i]->setObjectName(QStringLiteral("fraCommand%1").arg(i));
        fraCommandStack->addWidget(fraCommand[i]);
    }

    auto* digits = new DigitFilter(this);
    for (QLineEdit* box : {txtLines, txtHeadLines, txtNewName, TxtUniteBlankLines, txtDelLinesStart,
                           txtDelLinesEnd, txtSearchCount})
        digits->install(box);
    return fraCommandBox;
}

QWidget* Form1::buildSplitPanel()
{
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    auto row = [&](int r) {
        auto* h = new QHBoxLayout;
        grid->addLayout(h, r, 0);
        return h;
    };
    auto* r1 = row(0);
    r1->addWidget(label("每", "Label2", panel));
    txtLines = named(new QLineEdit(panel), QStringLiteral("txtLines"));
    txtLines->setFixedWidth(80);
    r1->addWidget(txtLines);
    r1->addWidget(label("行拆分为一个文件", "Label5", panel));
    r1->addStretch(1);
    auto* r2 = row(1);
    r2->addWidget(label("前", "Label3", panel));
    txtHeadLines = named(new QLineEdit(QStringLiteral("0"), panel), QStringLiteral("txtHeadLines"));
    txtHeadLines->setFixedWidth(80);
    r2->addWidget(txtHeadLines);
    r2->addWidget(label("作为标题行（在拆分结果文件中存在）", "Label4", panel));
    r2->addStretch(1);
    grid->addWidget(label("拆分后的新文件输入目录：", "Label1", panel), 2, 0);
    auto* r4 = row(3);
    txtSplitOutDir = named(new QLineEdit(panel), QStringLiteral("txtSplitOutDir"));
    r4->addWidget(txtSplitOutDir, 1);
    CmdSplitOutDir = named(new QPushButton(QStringLiteral("..."), panel), QStringLiteral("CmdSplitOutDir"));
    CmdSplitOutDir->setFixedWidth(40);
    r4->addWidget(CmdSplitOutDir);
    connect(CmdSplitOutDir, &QPushButton::clicked, this, &Form1::CmdSplitOutDir_Click);
    auto* r5 = row(4);
    r5->addWidget(label("新文件命名规则：", "Label23", panel));
    auto* group = new QButtonGroup(panel);
    OptNewName[0] =
        named(new QRadioButton(QStringLiteral("源文件名加数字序号"), panel), QStringLiteral("OptNewName0"));
    OptNewName[1] =
        named(new QRadioButton(QStringLiteral("提取新文件首行前"), panel), QStringLiteral("OptNewName1"));
    txtNewName = named(new QLineEdit(panel), QStringLiteral("txtNewName"));
    txtNewName->setFixedWidth(60);
    for (int i = 0; i < 2; ++i) {
        group->addButton(OptNewName[i], i);
        connect(OptNewName[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                applyNewNameRule(i);
        });
    }
    r5->addWidget(OptNewName[0]);
    r5->addWidget(OptNewName[1]);
    r5->addWidget(txtNewName);
    r5->addWidget(label("字符作为文件名", "Label24", panel));
    r5->addStretch(1);
    OptNewName[1]->setChecked(true);
    grid->setRowStretch(5, 1);
    return panel;
}

QWidget* Form1::buildMergePanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(label("将上面的文件合并到新文件：", "Label9", panel));
    auto* r2 = new QHBoxLayout;
    txtUniteFile = named(new QLineEdit(panel), QStringLiteral("txtUniteFile"));
    r2->addWidget(txtUniteFile, 1);
    CmdUniteOutFile = named(new QPushButton(QStringLiteral("..."), panel), QStringLiteral("CmdUniteOutFile"));
    CmdUniteOutFile->setFixedWidth(40);
    r2->addWidget(CmdUniteOutFile);
    connect(CmdUniteOutFile, &QPushButton::clicked, this, &Form1::CmdUniteOutFile_Click);
    layout->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    r3->addWidget(label("文件之间插入", "Label10", panel));
    TxtUniteBlankLines =
        named(new QLineEdit(QStringLiteral("0"), panel), QStringLiteral("TxtUniteBlankLines"));
    TxtUniteBlankLines->setFixedWidth(80);
    r3->addWidget(TxtUniteBlankLines);
    r3->addWidget(label("条空行", "Label11", panel));
    r3->addStretch(1);
    layout->addLayout(r3);
    layout->addStretch(1);
    return panel;
}

QWidget* Form1::buildDeletePanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* group = new QButtonGroup(panel);
    auto numberBox = [&](const char* name, const char* text) {
        auto* box = named(new QLineEdit(QString::fromUtf8(text), panel), QString::fromLatin1(name));
        box->setFixedWidth(70);
        return box;
    };

    auto* r1 = new QHBoxLayout;
    OptDelLine = named(new QRadioButton(QStringLiteral("删除第"), panel), QStringLiteral("OptDelLine"));
    txtDelLinesStart = numberBox("txtDelLinesStart", "1");
    txtDelLinesEnd = numberBox("txtDelLinesEnd", "1");
    r1->addWidget(OptDelLine);
    r1->addWidget(txtDelLinesStart);
    r1->addWidget(label("行至第", "Label7", panel));
    r1->addWidget(txtDelLinesEnd);
    r1->addWidget(label("行", "Label8", panel));
    r1->addStretch(1);
    layout->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    OptDelLineByStr =
        named(new QRadioButton(QStringLiteral("删除含关键字："), panel), QStringLiteral("OptDelLineByStr"));
    txtDelKey = named(new QLineEdit(panel), QStringLiteral("txtDelKey"));
    TxtDelLineKeyCount = numberBox("TxtDelLineKeyCount", "1");
    ChkDelTxtCompare =
        named(new QCheckBox(QStringLiteral("不区分大小写"), panel), QStringLiteral("ChkDelTxtCompare"));
    r2->addWidget(OptDelLineByStr);
    r2->addWidget(txtDelKey, 1);
    r2->addWidget(label("出现", "Label18", panel));
    r2->addWidget(TxtDelLineKeyCount);
    r2->addWidget(label("次的行", "Label17", panel));
    r2->addWidget(ChkDelTxtCompare);
    layout->addLayout(r2);

    OptDelEmptyLine = named(new QRadioButton(QStringLiteral("删除不含任何字符的空行"), panel),
                            QStringLiteral("OptDelEmptyLine"));
    layout->addWidget(OptDelEmptyLine);

    auto* r4 = new QHBoxLayout;
    OptDelNullLine = named(new QRadioButton(QStringLiteral("删除只含有以下特列字符的行："), panel),
                           QStringLiteral("OptDelNullLine"));
    ChkSpecialChar[0] =
        named(new QCheckBox(QStringLiteral("TAB键符"), panel), QStringLiteral("ChkSpecialChar0"));
    ChkSpecialChar[1] =
        named(new QCheckBox(QStringLiteral("空格字符"), panel), QStringLiteral("ChkSpecialChar1"));
    r4->addWidget(OptDelNullLine);
    r4->addWidget(ChkSpecialChar[0]);
    r4->addWidget(ChkSpecialChar[1]);
    r4->addStretch(1);
    layout->addLayout(r4);
    layout->addStretch(1);

    for (QRadioButton* b : {OptDelLine, OptDelLineByStr, OptDelEmptyLine, OptDelNullLine})
        group->addButton(b);
    OptDelLine->setChecked(true);
    return panel;
}

QWidget* Form1::buildFindPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(label("查找关键字：", "Label12", panel));
    txtSearchKey = named(new QLineEdit(panel), QStringLiteral("txtSearchKey"));
    r1->addWidget(txtSearchKey, 1);
    r1->addWidget(label("出现", "Label14", panel));
    txtSearchCount = named(new QLineEdit(QStringLiteral("1"), panel), QStringLiteral("txtSearchCount"));
    txtSearchCount->setFixedWidth(70);
    r1->addWidget(txtSearchCount);
    r1->addWidget(label("次的行", "Label15", panel));
    ChkTxtCompare =
        named(new QCheckBox(QStringLiteral("不区分大小写"), panel), QStringLiteral("ChkTxtCompare"));
    r1->addWidget(ChkTxtCompare);
    layout->addLayout(r1);
    layout->addWidget(label("查找结果：", "Label13", panel));
    txtSearchResult = named(new QPlainTextEdit(panel), QStringLiteral("txtSearchResult"));
    txtSearchResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSearchResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSearchResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(txtSearchResult, 1);
    return panel;
}

QWidget* Form1::buildDistinctPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    lblDistinct = label(kDistinctIdle, "lblDistinct", panel);
    lblDistinct->setTextFormat(Qt::PlainText);
    lblDistinct->setMinimumWidth(100);
    lblDistinct->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label16 = label("请注意：去重操作会对文件中的行重新排序输出！", "Label16", panel);
    QPalette palette = Label16->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    Label16->setPalette(palette);
    layout->addWidget(lblDistinct);
    layout->addWidget(Label16);
    layout->addStretch(1);
    return panel;
}

QWidget* Form1::buildSortPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QHBoxLayout(panel);
    layout->addWidget(label("文件中的文本行排序：", "Label19", panel), 0, Qt::AlignTop);
    auto* group = new QButtonGroup(panel);
    OptOrder[0] = named(new QRadioButton(QStringLiteral("按字母升序"), panel), QStringLiteral("OptOrder0"));
    OptOrder[1] = named(new QRadioButton(QStringLiteral("按字母降序"), panel), QStringLiteral("OptOrder1"));
    group->addButton(OptOrder[0], 0);
    group->addButton(OptOrder[1], 1);
    layout->addWidget(OptOrder[0], 0, Qt::AlignTop);
    layout->addWidget(OptOrder[1], 0, Qt::AlignTop);
    layout->addStretch(1);
    OptOrder[0]->setChecked(true);
    return panel;
}

QWidget* Form1::buildHeadTailPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(label("行首：", "Label6", panel));
    auto* group = new QButtonGroup(panel);
    auto* r2 = new QHBoxLayout;
    OptLineHeader[0] =
        named(new QRadioButton(QStringLiteral("自定义："), panel), QStringLiteral("OptLineHeader0"));
    txtLineHead = named(new QLineEdit(panel), QStringLiteral("txtLineHead"));
    r2->addWidget(OptLineHeader[0]);
    r2->addWidget(txtLineHead, 1);
    layout->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    OptLineHeader[1] =
        named(new QRadioButton(QStringLiteral("数字行号加"), panel), QStringLiteral("OptLineHeader1"));
    CmbLineHeader = named(new QComboBox(panel), QStringLiteral("CmbLineHeader"));
    CmbLineHeader->addItem(QStringLiteral("TAB键"));
    CmbLineHeader->addItem(QStringLiteral("空格"));
    ChkHeaderName = named(new QCheckBox(QStringLiteral("首行标题"), panel), QStringLiteral("ChkHeaderName"));
    r3->addWidget(OptLineHeader[1]);
    r3->addWidget(CmbLineHeader);
    r3->addWidget(ChkHeaderName);
    r3->addStretch(1);
    layout->addLayout(r3);
    layout->addWidget(label("行尾：", "Label20", panel));
    auto* r5 = new QHBoxLayout;
    r5->addWidget(label("自定义：", "Label22", panel));
    txtLineTail = named(new QLineEdit(panel), QStringLiteral("txtLineTail"));
    r5->addWidget(txtLineTail, 1);
    layout->addLayout(r5);
    layout->addWidget(label("说明：将文件中的所有行设置为统一的开头或结尾", "Label21", panel));
    layout->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        group->addButton(OptLineHeader[i], i);
        connect(OptLineHeader[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                applyLineHeaderRule(i);
        });
    }
    OptLineHeader[1]->setChecked(true);
    return panel;
}

QWidget* Form1::buildRunBar()
{
    auto* bar = named(new QWidget(this), QStringLiteral("FrameBottom"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    jobProgress = named(new QProgressBar(bar), QStringLiteral("jobProgress"));
    jobProgress->setRange(0, 1000);
    jobProgress->setVisible(false);
    CmdCancelJob = named(new QPushButton(QStringLiteral("取消"), bar), QStringLiteral("CmdCancelJob"));
    CmdCancelJob->setVisible(false);
    connect(CmdCancelJob, &QPushButton::clicked, this, [this] {
        cancel_ = true;
        CmdCancelJob->setEnabled(false);
    });
    CmdDo = named(new QPushButton(QStringLiteral("处理"), bar), QStringLiteral("CmdDo"));
    CmdDo->setMinimumWidth(100);
    connect(CmdDo, &QPushButton::clicked, this, &Form1::CmdDo_Click);
    layout->addWidget(jobProgress, 1);
    layout->addWidget(CmdCancelJob);
    layout->addStretch(0);
    layout->addWidget(CmdDo, 0, Qt::AlignRight);
    // Keep the bar's height whether or not the progress shows.
    bar->setMinimumHeight(CmdDo->sizeHint().height());
    return bar;
}

void Form1::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuExit = file->addAction(QStringLiteral("退出"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(QStringLiteral("选项"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    QMenu* encodings = options->addMenu(QStringLiteral("文本编码"));
    encodingGroup = new QActionGroup(this);
    const std::pair<const char*, const char*> codecs[] = {
        {"系统默认", "system"}, {"UTF-8", "UTF-8"}, {"GB18030", "GB18030"}};
    for (const auto& [caption, name] : codecs) {
        QAction* a = encodings->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(name));
        encodingGroup->addAction(a);
    }
    encodingGroup->actions().first()->setChecked(true);
    QMenu* endings = options->addMenu(QStringLiteral("换行符"));
    lineEndingGroup = new QActionGroup(this);
    for (const char* name : {"CR LF", "LF"}) {
        QAction* a = endings->addAction(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(name).remove(QLatin1Char(' ')));
        lineEndingGroup->addAction(a);
    }
    lineEndingGroup->actions().first()->setChecked(true);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = help->addAction(QStringLiteral("关于"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);
}

QString Form1::encoding() const
{
    return encodingGroup->checkedAction()->data().toString();
}

LineEnding Form1::lineEnding() const
{
    return lineEndingGroup->checkedAction()->data().toString() == QLatin1String("LF") ? LineEnding::Lf
                                                                                      : LineEnding::CrLf;
}

void Form1::showPanel(int index)
{
    fraCommandStack->setCurrentIndex(index);
    fraCommandBox->setTitle(OptCommand[index]->text());
}

void Form1::applyLineHeaderRule(int index)
{
    txtLineHead->setEnabled(index == 0);
    CmbLineHeader->setEnabled(index == 1);
    ChkHeaderName->setEnabled(index == 1);
}

void Form1::applyNewNameRule(int index)
{
    txtNewName->setEnabled(index == 1);
    if (index == 1 && formLoaded_)
        txtNewName->setFocus(Qt::MouseFocusReason);
}

void Form1::message(const QString& text, bool question)
{
    dialogs_.message(this, text, question ? QMessageBox::Question : QMessageBox::Information);
}

QWidget* Form1::control(std::string_view name) const
{
    return findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// ---- file list ----

void Form1::appendFiles(const QStringList& paths)
{
    LstFiles->addItems(paths);
}

QStringList Form1::listedFiles() const
{
    QStringList result;
    for (int i = 0; i < LstFiles->count(); ++i)
        result << LstFiles->item(i)->text();
    return result;
}

void Form1::CmdFile_Click(int index)
{
    switch (index) {
    case 0:
        appendFiles(dialogs_.openFileNames(this, QStringLiteral("新增"),
                                           QStringLiteral("文本文件 (*.txt);;所有文件 (*)")));
        break;
    case 1:
        addFolder();
        break;
    case 2:
        if (const auto selected = LstFiles->selectedItems(); !selected.isEmpty())
            delete LstFiles->takeItem(LstFiles->row(selected.first()));
        break;
    default:
        break;
    }
}

void Form1::Command2_Click()
{
    LstFiles->clear();
}

void Form1::showListMenu(const QPoint& globalPos)
{
    const bool any = !LstFiles->selectedItems().isEmpty();
    mnuUp->setEnabled(any);
    mnuDown->setEnabled(any);
    mnuPopup->popup(globalPos);
}

namespace {

int selectedRow(const QListWidget* list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void swapTexts(QListWidget* list, int a, int b)
{
    const QString text = list->item(a)->text();
    list->item(a)->setText(list->item(b)->text());
    list->item(b)->setText(text);
}

} // namespace

void Form1::mnuUp_Click()
{
    const int i = selectedRow(LstFiles);
    if (i > 0)
        swapTexts(LstFiles, i - 1, i);
}

void Form1::mnuDown_Click()
{
    const int i = selectedRow(LstFiles);
    if (i >= 0 && i < LstFiles->count() - 1)
        swapTexts(LstFiles, i, i + 1);
}

void Form1::LstFiles_Drop(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            LstFiles->addItem(url.toLocalFile());
    }
}

void Form1::AddListFile(QListWidget* Lst, QString& StrPath, const QString& StrExt2)
{
    std::vector<std::string> found;
    std::string path = localPath(StrPath);
    lindquay::AddListFile(found, path, utf8(StrExt2));
    StrPath = fromLocalPath(path);
    for (const std::string& f : found)
        Lst->addItem(fromLocalPath(f));
}

void Form1::addFolder()
{
    if (!frmPath_)
        frmPath_ = new FrmPath(dialogs_, this);
    dialogs_.exec(*frmPath_);
    QString folder = frmPath_->txtFolder->text();
    const bool subfolders = frmPath_->ChkSubdir->checkState() != Qt::Unchecked;
    std::vector<std::string> patterns;
    for (const QString& p : frmPath_->patterns())
        patterns.push_back(utf8(p));
    const QString extensions = QString::fromStdString(extensionString(patterns));
    if (frmPath_->PathCancel || patterns.empty() || folder.trimmed().isEmpty())
        return;
    setBusy(true);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (subfolders) {
        AddListFile(LstFiles, folder, extensions);
    } else {
        std::vector<std::string> found;
        flatWalk(localPath(folder), utf8(extensions), found);
        for (const std::string& f : found)
            LstFiles->addItem(fromLocalPath(f));
    }
    setBusy(false);
}

// ---- pickers, about ----

void Form1::CmdSplitOutDir_Click()
{
    clsGetPath picker(dialogs_);
    picker.setCaption(QStringLiteral("请选择一个文件夹"));
    picker.setFlags(0);
    picker.setHwnd(this);
    picker.GetFolder();
    txtSplitOutDir->setText(picker.Folder());
}

void Form1::CmdUniteOutFile_Click()
{
    txtUniteFile->setText(
        dialogs_.saveFileName(this, QStringLiteral("保存"), QStringLiteral("文本文件 (*.txt);;文件 (*)")));
}

void Form1::mnuAbout_Click()
{
    frmAbout about(this);
    dialogs_.exec(about);
}

// ---- jobs ----

int Form1::selectedCommand() const
{
    for (int i = 0; i < 7; ++i) {
        if (OptCommand[i]->isChecked())
            return i;
    }
    return 0;
}

Panel Form1::panelFromControls() const
{
    switch (selectedCommand()) {
    case 0:
        return SplitPanel{utf8(txtLines->text()), utf8(txtHeadLines->text()), utf8(txtSplitOutDir->text()),
                          OptNewName[1]->isChecked(), utf8(txtNewName->text())};
    case 1:
        return MergePanel{localPath(txtUniteFile->text()), utf8(TxtUniteBlankLines->text())};
    case 2: {
        DeletePanel p;
        p.mode = OptDelLine->isChecked()        ? DeletePanel::Mode::Range
                 : OptDelLineByStr->isChecked() ? DeletePanel::Mode::Key
                 : OptDelEmptyLine->isChecked() ? DeletePanel::Mode::Empty
                                                : DeletePanel::Mode::CharSet;
        p.txtDelLinesStart = utf8(txtDelLinesStart->text());
        p.txtDelLinesEnd = utf8(txtDelLinesEnd->text());
        p.txtDelKey = utf8(txtDelKey->text());
        p.TxtDelLineKeyCount = utf8(TxtDelLineKeyCount->text());
        p.ChkDelTxtCompare = ChkDelTxtCompare->isChecked();
        p.ChkSpecialChar0 = ChkSpecialChar[0]->isChecked();
        p.ChkSpecialChar1 = ChkSpecialChar[1]->isChecked();
        return p;
    }
    case 3:
        return FindPanel{utf8(txtSearchKey->text()), utf8(txtSearchCount->text()),
                         ChkTxtCompare->isChecked()};
    case 4:
        return DistinctPanel{};
    case 5:
        return SortPanel{OptOrder[1]->isChecked()};
    default:
        return HeadTailPanel{OptLineHeader[1]->isChecked(), utf8(txtLineHead->text()),
                             CmbLineHeader->currentIndex(), ChkHeaderName->isChecked(),
                             utf8(txtLineTail->text())};
    }
}

void Form1::setBusy(bool busy)
{
    // The job frame restores the pointer whether or not the branch set it: keep the override stack balanced.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void Form1::setInputEnabled(bool enabled)
{
    for (QWidget* w : inputAreas_)
        w->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    jobProgress->setVisible(!enabled);
    CmdCancelJob->setVisible(!enabled);
    CmdCancelJob->setEnabled(!enabled);
}

void Form1::CmdDo_Click()
{
    if (running_ || !CmdDo->isEnabled())
        return;
    context_ = std::make_unique<JobContext>();
    for (int i = 0; i < LstFiles->count(); ++i)
        context_->files.push_back(localPath(LstFiles->item(i)->text()));
    if (context_->files.empty()) {
        // Refused before any branch runs; the run button is never locked.
        runJob(panelFromControls(), *context_, *ui_);
        context_.reset();
        return;
    }

    CmdDo->setEnabled(false);
    running_ = true;
    pendingFocus_.clear();
    cancel_ = false;
    filesDone_ = 0;
    currentFile_ = 0;
    bytesDone_ = 0;
    bytesTotal_ = 0;
    jobProgress->setValue(0);
    jobProgress->setFormat(QStringLiteral("0/%1").arg(context_->files.size()));
    setInputEnabled(false);
    progressTimer_->start();

    context_->dataDir = defaultDataDir();
    context_->encoding = utf8(encoding());
    context_->lineEnding = lineEnding();
    context_->cancel = &cancel_;
    context_->progress = [this](std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                                std::uint64_t bytesTotal) {
        filesDone_ = filesDone;
        currentFile_ = current;
        bytesDone_ = bytesDone;
        bytesTotal_ = bytesTotal;
        if (progressObserver_)
            progressObserver_(filesDone, current);
    };
    context_->status = [this](const std::string& text) {
        const QString value = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            this, [this, value] { lblDistinct->setText(value); }, Qt::QueuedConnection);
    };

    const Panel panel = panelFromControls();
    worker_ = std::thread([this, panel] {
        JobResult result;
        try {
            ensureFolder(context_->dataDir);
            result = runJob(panel, *context_, *ui_);
        } catch (const std::exception& e) {
            result = {JobOutcome::Failed, e.what()};
        }
        QMetaObject::invokeMethod(
            this, [this, result] { finishJob(result); }, Qt::QueuedConnection);
    });
}

void Form1::updateProgress()
{
    if (!context_ || context_->files.empty())
        return;
    const std::size_t count = context_->files.size();
    const std::size_t done = std::min(filesDone_.load(), count);
    const std::uint64_t total = bytesTotal_.load();
    // The bytes count only for a file still being worked on; a finished one is in filesDone_.
    const bool inFile = done < count && currentFile_.load() == done && total > 0;
    const double part = inFile ? static_cast<double>(bytesDone_.load()) / static_cast<double>(total) : 0.0;
    jobProgress->setValue(static_cast<int>(1000.0 * (done + std::min(part, 1.0)) / count));
    jobProgress->setFormat(QStringLiteral("%1/%2").arg(done).arg(count));
}

void Form1::flushAppends()
{
    std::string text;
    {
        std::lock_guard lock(appendMutex_);
        text.swap(pendingAppend_);
        appendPosted_ = false;
    }
    if (text.empty())
        return;
    QString value = QString::fromStdString(text);
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(txtSearchResult->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(value);
}

void Form1::finishJob(const JobResult& result)
{
    if (worker_.joinable())
        worker_.join();
    flushAppends();
    progressTimer_->stop();
    updateProgress();
    setBusy(false);
    setInputEnabled(true);
    if (!pendingFocus_.empty()) {
        if (QWidget* w = control(pendingFocus_))
            w->setFocus(Qt::OtherFocusReason);
        pendingFocus_.clear();
    }
    running_ = false;
    if (closeAfterJob_) {
        context_.reset();
        CmdDo->setEnabled(true);
        emit jobFinished();
        close();
        return;
    }
    if (result.outcome == JobOutcome::Completed)
        message(QString::fromUtf8(kDoneMessage));
    else if (result.outcome == JobOutcome::Failed)
        message(QString::fromStdString(result.error));
    context_.reset();
    CmdDo->setEnabled(true);
    emit jobFinished();
}

// ---- settings ----

namespace {

int readInt(QSettings& s, const QString& key, int fallback)
{
    bool ok = false;
    const int value = s.value(key, QString::number(fallback)).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

void Form1::restoreSettings()
{
    auto s = openSettings();
    const int command = readInt(*s, QStringLiteral("Command/Command"), 0);
    OptCommand[command >= 1 && command <= 6 ? command : 0]->setChecked(true);

    s->beginGroup(QStringLiteral("Controls"));
    struct Box
    {
        const char* key;
        QLineEdit* box;
        const char* fallback;
    };
    const Box boxes[] = {{"txtDelKey", txtDelKey, ""},
                         {"txtSearchKey", txtSearchKey, ""},
                         {"TxtDelLineKeyCount", TxtDelLineKeyCount, "1"},
                         {"txtSearchCount", txtSearchCount, "1"},
                         {"txtDelLinesStart", txtDelLinesStart, "1"},
                         {"txtDelLinesEnd", txtDelLinesEnd, "1"},
                         {"txtLineHead", txtLineHead, ""},
                         {"txtLineTail", txtLineTail, ""},
                         {"txtNewName", txtNewName, ""}};
    for (const Box& b : boxes)
        b.box->setText(s->value(QString::fromLatin1(b.key), QString::fromLatin1(b.fallback)).toString());
    const int separator = readInt(*s, QStringLiteral("CmbLineHeader"), 0);
    CmbLineHeader->setCurrentIndex(separator >= 0 && separator < CmbLineHeader->count() ? separator : 0);
    txtLines->setText(s->value(QStringLiteral("txtLines"), QString()).toString());
    const int title = readInt(*s, QStringLiteral("ChkHeaderName"), 0);
    ChkHeaderName->setChecked(title == 1);

    const QString mode = s->value(QStringLiteral("OptDelLine"), QStringLiteral("1")).toString();
    (mode == QLatin1String("1")   ? OptDelLine
     : mode == QLatin1String("2") ? OptDelEmptyLine
     : mode == QLatin1String("3") ? OptDelNullLine
                                  : OptDelLineByStr)
        ->setChecked(true);
    OptLineHeader[readInt(*s, QStringLiteral("OptLineHeader"), 1) != 0 ? 1 : 0]->setChecked(true);
    OptNewName[readInt(*s, QStringLiteral("OptNewName"), 1) != 0 ? 1 : 0]->setChecked(true);
    const QString special = s->value(QStringLiteral("ChkSpecialChar"), QString()).toString();
    if (special.contains(QLatin1Char('0')))
        ChkSpecialChar[0]->setChecked(true);
    if (special.contains(QLatin1Char('1')))
        ChkSpecialChar[1]->setChecked(true);
    s->endGroup();

    s->beginGroup(QStringLiteral("Options"));
    const QString codec = s->value(QStringLiteral("Encoding"), QStringLiteral("system")).toString();
    for (QAction* a : encodingGroup->actions()) {
        if (a->data().toString() == codec)
            a->setChecked(true);
    }
    const QString ending = s->value(QStringLiteral("LineEnding"), QStringLiteral("CRLF")).toString();
    for (QAction* a : lineEndingGroup->actions()) {
        if (a->data().toString() == ending)
            a->setChecked(true);
    }
    s->endGroup();
}

void Form1::storeSettings()
{
    auto s = openSettings();
    s->setValue(QStringLiteral("Command/Command"), QString::number(selectedCommand()));
    s->beginGroup(QStringLiteral("Controls"));
    const std::pair<const char*, QLineEdit*> boxes[] = {{"txtDelKey", txtDelKey},
                                                        {"txtSearchKey", txtSearchKey},
                                                        {"TxtDelLineKeyCount", TxtDelLineKeyCount},
                                                        {"txtSearchCount", txtSearchCount},
                                                        {"txtDelLinesStart", txtDelLinesStart},
                                                        {"txtDelLinesEnd", txtDelLinesEnd},
                                                        {"txtLineHead", txtLineHead},
                                                        {"txtLineTail", txtLineTail},
                                                        {"txtNewName", txtNewName},
                                                        {"txtLines", txtLines}};
    for (const auto& [key, box] : boxes)
        s->setValue(QString::fromLatin1(key), box->text());
    s->setValue(QStringLiteral("CmbLineHeader"), QString::number(CmbLineHeader->currentIndex()));
    s->setValue(QStringLiteral("ChkHeaderName"),
                ChkHeaderName->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const char* mode = OptDelLine->isChecked()        ? "1"
                       : OptDelEmptyLine->isChecked() ? "2"
                       : OptDelNullLine->isChecked()  ? "3"
                                                      : "0";
    s->setValue(QStringLiteral("OptDelLine"), QString::fromLatin1(mode));
    s->setValue(QStringLiteral("OptLineHeader"),
                OptLineHeader[1]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    s->setValue(QStringLiteral("OptNewName"),
                OptNewName[1]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    QString special;
    if (ChkSpecialChar[0]->isChecked())
        special += QLatin1Char('0');
    if (ChkSpecialChar[1]->isChecked())
        special += QLatin1Char('1');
    s->setValue(QStringLiteral("ChkSpecialChar"), special);
    s->endGroup();
    s->setValue(QStringLiteral("Options/Encoding"), encoding());
    s->setValue(QStringLiteral("Options/LineEnding"), lineEndingGroup->checkedAction()->data().toString());
}

void Form1::requestClose()
{
    if (!running_) {
        close();
        return;
    }
    // Stop at the next line, then close once the job has ended.
    closeAfterJob_ = true;
    cancel_ = true;
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (running_) {
        event->ignore();
        return;
    }
    storeSettings();
    // The add-folder dialog stores its folder as it goes.
    delete frmPath_;
    frmPath_ = nullptr;
    event->accept();
}

} // namespace lindquay
