#pragma once

#include "lindquay_version.h"

#include <QSettings>

#include <memory>

namespace lindquay {

// The per-user settings store of the window and the add-folder dialog: an INI file on Linux, the registry
// (HKEY_CURRENT_USER\Software\Quorvane\Quorvane) on Windows, with the same keys.
inline std::unique_ptr<QSettings> openSettings()
{
    const QString name = QString::fromUtf8(kOrganisationName);
#ifdef Q_OS_WIN
    constexpr QSettings::Format format = QSettings::NativeFormat;
#else
    constexpr QSettings::Format format = QSettings::IniFormat;
#endif
    return std::make_unique<QSettings>(format, QSettings::UserScope, name, name);
}

} // namespace lindquay
