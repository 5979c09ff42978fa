#pragma once

#include <QSettings>

#include <memory>

namespace lindquay {

// The per-user settings store of the window and the add-folder dialog.
inline std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                       QStringLiteral("Quorvane"));
}

} // namespace lindquay
