/*
 * Runs the folder dialog and keeps its answer in folder_, replacing any earlier value.
 */
#include "gui/clsGetPath.h"

#include "gui/Dialogs.h"

namespace lindquay {

void clsGetPath::GetFolder()
{
    const QString title = caption_.isEmpty() ? QStringLiteral("Select a Folder...") : caption_;
    QString path = dialogs_.existingDirectory(hwnd_, title);
    // A lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    folder_ = path;
}

} // namespace lindquay
