#pragma once

#include <QDialog>

namespace lindquay {

// The about box: the program's icon, its title and version, and "确定".
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace lindquay
