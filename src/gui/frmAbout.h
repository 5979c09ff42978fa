#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace lindquay {

// The about box: the program's icon, its title and version, and "确定".
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QPushButton* Command1;
};

} // namespace lindquay
