#pragma once

#include <QFile>
#include <QLabel>
#include <QString>

#include <string>

namespace lindquay {

// Builds controls under their object names, which the tests and the stored settings use.
template <class T> T* named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

inline QLabel* label(const char* text, const char* name, QWidget* parent)
{
    return named(new QLabel(QString::fromUtf8(text), parent), QString::fromLatin1(name));
}

// Texts go to the core as UTF-8, paths in the file system's encoding.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

inline std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline QString fromLocalPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace lindquay
