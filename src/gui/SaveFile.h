#pragma once

#include <QByteArray>
#include <QString>

namespace lindquay {

// Writes bytes as the whole content of path: beside it first, then renamed over it, so that a failure leaves
// an existing file as it was. On failure, reason says why in the program's words.
bool saveWhole(const QString& path, const QByteArray& bytes, QString* reason);

} // namespace lindquay
