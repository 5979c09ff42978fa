/*
 * Asks for a folder and strips trailing slashes but keeps a lone "/", so "/data//" becomes "/data"
 * and the root stays valid.
 */
#include "gui/FolderPicker.h"

#include "gui/Dialogs.h"

namespace lindquay {

QString pickFolder(Dialogs& dialogs, QWidget* parent, const QString& caption)
{
    const QString title = caption.isEmpty() ? QStringLiteral("Select a Folder...") : caption;
    QString path = dialogs.existingDirectory(parent, title);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace lindquay
