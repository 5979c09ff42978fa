#pragma once

#include <QString>

class QWidget;

namespace lindquay {

class Dialogs;

// Shows the folder dialog over parent, titled caption ("Select a Folder..." when it is empty), and returns
// the chosen folder without a trailing separator, or "" when the dialog is cancelled.
QString pickFolder(Dialogs& dialogs, QWidget* parent, const QString& caption);

} // namespace lindquay
