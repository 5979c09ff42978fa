#pragma once

#include "commands/Entry.h"

#include <QString>

namespace lindquay {

// The object name of the control that shows a panel entry ("txtLines", ...).
QString objectNameOf(Entry entry);

} // namespace lindquay
