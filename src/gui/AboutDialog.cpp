#include "gui/AboutDialog.h"

#include "gui/AppIcon.h"
#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "lindquay_version.h"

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
    auto* ok = named(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("Command1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addWidget(title, 1);
    layout->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace lindquay
