#pragma once

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QString>

#include <string>

namespace lindquay {

// A box for a key or pattern is never narrower than this; it takes whatever width the panel has beyond.
inline constexpr int kKeyBoxMinimumWidth = 160;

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

// The box that makes a panel's key a regular expression (Delete lines, Find lines).
inline QCheckBox* regexBox(const QString& name, QWidget* parent)
{
    auto* box = named(new QCheckBox(QStringLiteral("正则表达式"), parent), name);
    box->setToolTip(QStringLiteral("关键字按 Perl 兼容正则表达式（PCRE2，与 grep -P 相同）匹配"));
    return box;
}

// Texts go to the core as UTF-8, paths in the file system's encoding (UTF-8 on Windows too, where the core
// converts them to the wide names: platform/Paths.h).
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

inline std::string localPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

inline QString fromLocalPath(const std::string& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

} // namespace lindquay
