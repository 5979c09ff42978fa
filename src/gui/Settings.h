#pragma once

#include "lindquay_version.h"

#include <QSettings>

#include <memory>

namespace lindquay {

// The per-user settings store of the window and the add-folder dialog.
inline std::unique_ptr<QSettings> openSettings()
{
    const QString name = QString::fromUtf8(kOrganisationName);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, name, name);
}

} // namespace lindquay
