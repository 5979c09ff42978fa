/*
 * Fills a small fixed-size dialog entirely in its constructor; nothing is refreshed afterwards.
 * The version texts are asked from the libraries themselves while the box is built, so they tell
 * what is really running. Three labels and one button are made as children of the dialog, which
 * owns them, and are then placed in nested layouts.
 */
#include "gui/AboutDialog.h"

#include "commands/PatternMatch.h"
#include "gui/AppIcon.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "job/DataFolder.h"
#include "lindquay_version.h"
#include "linedb/LineDatabase.h"
#include "platform/Paths.h"
#include "textio/TextCodec.h"

#include <QDir>
#include <QFile>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lindquay {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* icon = named(new QLabel(this), QStringLiteral("Image1"));
    icon->setPixmap(appIcon().pixmap(48, 48));
    auto* title = named(new QLabel(this), QStringLiteral("Label1"));
    title->setAttribute(Qt::WA_TranslucentBackground);
    title->setText(kAppTitle + QStringLiteral(" - ") + QString::fromUtf8(kVersion));
    // What a bug report needs: the libraries that do the work, and where the program keeps its files.
    auto* facts = named(new QLabel(this), QStringLiteral("Label2"));
    facts->setAttribute(Qt::WA_TranslucentBackground);
    // The data folder can hold any characters a path allows; left to guess the format, a label
    // could take some of them for markup.
    facts->setTextFormat(Qt::PlainText);
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One arg() call with all five texts fills the markers in a single pass. With chained calls, a
    // folder name that contains "%1" would be taken for a marker itself.
    facts->setText(QStringLiteral("许可证：GNU 通用公共许可证第 3 版（GPL-3.0）\n"
                                  "使用的库：Qt %1，SQLite %2，ICU %3，PCRE2 %4\n"
                                  "数据文件夹：%5")
                       .arg(QString::fromLatin1(qVersion()), QString::fromStdString(linedb::sqliteVersion()),
                            QString::fromStdString(icuVersion()), QString::fromStdString(pcre2Version()),
                            QDir::toNativeSeparators(fromLocalPath(platform::textOf(defaultDataDir())))));
    auto* ok = named(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("Command1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(facts);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    // The dialog takes exactly the size its layout asks for, so a long data folder path widens the
    // box instead of being cut.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace lindquay
