/*
 * Builds the fixed-size about dialog entirely in its constructor, parenting each widget to the
 * dialog so that Qt deletes them with it.
 */
#include "gui/frmAbout.h"

#include "gui/AppIcon.h"
#include "gui/Dialogs.h"
#include "lindquay_version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lindquay {

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    // The role only picks the palette colour; Qt paints it because of the fill setting that
    // follows.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(appIcon().pixmap(48, 48));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->setText(kAppTitle + QStringLiteral(" - ") + QString::fromUtf8(kVersion));
    Command1 = new QPushButton(QStringLiteral("确定"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Enter presses this button, and accept closes the dialog.
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addWidget(Label1, 1);
    layout->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Command1);
    layout->addLayout(bottom);
    // The dialog takes the layout's size hint and cannot be resized, so it grows with a longer
    // title or version instead of cutting it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace lindquay
