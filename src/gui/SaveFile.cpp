/*
 * Saves a byte array through QSaveFile, where only a successful commit replaces the target.
 */
#include "gui/SaveFile.h"

#include "textio/FileError.h"

#include <QSaveFile>

#include <cerrno>

namespace lindquay {

bool saveWhole(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file(path);
    // Cleared so that a code left by an earlier call is not reported for this one.
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const int err = errno;
    *reason = err != 0 ? QString::fromStdString(systemErrorText(err)) : file.errorString();
    return false;
}

} // namespace lindquay
