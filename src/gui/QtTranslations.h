#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace lindquay {

// Loads Qt's own translations (qtbase: the standard dialogs, buttons and context menus) for the locale's
// language from Qt's translations folder and installs them. Returns the installed translator, owned by app,
// or nullptr when Qt has none for that language (English then).
QTranslator* installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

} // namespace lindquay
