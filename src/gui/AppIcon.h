#pragma once

#include <QIcon>

namespace lindquay {

// The program's icon, drawn like share/icons/hicolor/scalable/apps/lindquay.svg (Qt here has no SVG reader).
QIcon appIcon();

} // namespace lindquay
