#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace lindquay {

// Where a window goes whose stored geometry is stored: there when its top edge (where the title bar is)
// lies well on one of the screens, else centred on primary; and never larger than the screen it ends up on.
QRect placeOnScreens(const QRect& stored, const QList<QRect>& screens, const QRect& primary);

// Stored texts: "x,y" for a position, "width,height" for a size.
QString pointText(const QPoint& point);
QString sizeText(const QSize& size);
std::optional<QPoint> pointFromText(const QString& text);
// Only a size with both sides above 0.
std::optional<QSize> sizeFromText(const QString& text);

} // namespace lindquay
