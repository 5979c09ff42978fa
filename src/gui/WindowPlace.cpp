/*
 * Fits a stored window rectangle to the screens present now, and turns positions and sizes into
 * "1,2" text and back. placeOnScreens keeps the position when enough of the top edge shows on one
 * screen, and otherwise centres the window on the primary one. Text that does not parse gives
 * nullopt, which leaves the default to the caller.
 */
#include "gui/WindowPlace.h"

#include <QStringList>

#include <algorithm>

namespace lindquay {

namespace {

// How much of the window's top edge must be on a screen for the user to reach its title bar.
constexpr int kReachableWidth = 100;
constexpr int kReachableHeight = 20;

bool reachableOn(const QRect& window, const QRect& screen)
{
    const QRect top(window.topLeft(), QSize(window.width(), kReachableHeight));
    const QRect seen = top.intersected(screen);
    // An 800 wide window at x 1850 shows 70 on a 1920 wide screen, too little. A window narrower
    // than 100 must show its full width.
    return seen.width() >= std::min(kReachableWidth, window.width()) &&
           seen.height() >= std::min(kReachableHeight, window.height());
}

std::optional<std::pair<int, int>> twoNumbers(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okA = false;
    bool okB = false;
    const int a = parts[0].trimmed().toInt(&okA);
    const int b = parts[1].trimmed().toInt(&okB);
    if (!okA || !okB)
        return std::nullopt;
    return std::pair{a, b};
}

} // namespace

QRect placeOnScreens(const QRect& stored, const QList<QRect>& screens, const QRect& primary)
{
    for (const QRect& screen : screens) {
        if (reachableOn(stored, screen))
            return {stored.topLeft(), stored.size().boundedTo(screen.size())};
    }
    // Shrunk before it is centred, since moveCenter keeps the size.
    QRect placed(QPoint(), stored.size().boundedTo(primary.size()));
    placed.moveCenter(primary.center());
    return placed;
}

QString pointText(const QPoint& point)
{
    return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
}

QString sizeText(const QSize& size)
{
    return QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
}

std::optional<QPoint> pointFromText(const QString& text)
{
    const auto numbers = twoNumbers(text);
    if (!numbers)
        return std::nullopt;
    return QPoint(numbers->first, numbers->second);
}

std::optional<QSize> sizeFromText(const QString& text)
{
    const auto numbers = twoNumbers(text);
    // Coordinates may be negative, as on a screen left of the primary one; a size may not.
    if (!numbers || numbers->first <= 0 || numbers->second <= 0)
        return std::nullopt;
    return QSize(numbers->first, numbers->second);
}

} // namespace lindquay
