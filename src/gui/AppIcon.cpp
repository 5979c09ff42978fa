/*
 * Paints the program's icon with vector shapes at six sizes and gathers them into one QIcon, which
 * picks the pixmap that suits a request.
 */
#include "gui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lindquay {

namespace {

// Shapes are given on a 64 by 64 grid and scaled: at size 16 the factor is 0.25, so the sheet's
// outline of width 2 becomes half a pixel.
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // A sheet of paper with a folded corner, lines of text, and a blue arrow running through them.
    QPainterPath sheet;
    sheet.moveTo(12, 4);
    sheet.lineTo(42, 4);
    sheet.lineTo(54, 16);
    sheet.lineTo(54, 60);
    sheet.lineTo(12, 60);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x44, 0x55, 0x66), 2));
    p.setBrush(QColor(0xfa, 0xfa, 0xf5));
    p.drawPath(sheet);
    p.setBrush(QColor(0xd8, 0xdc, 0xe0));
    p.drawPolygon(QPolygonF({QPointF(42, 4), QPointF(42, 16), QPointF(54, 16)}));
    p.setPen(QPen(QColor(0x88, 0x99, 0xaa), 3, Qt::SolidLine, Qt::RoundCap));
    // Gives lines at 24, 31, 38, 45 and 52. The middle one stops at 33, just inside the arrow,
    // which starts at 30 and is painted over it.
    for (int y = 24; y <= 52; y += 7)
        p.drawLine(QPointF(19, y), QPointF(y == 38 ? 33 : 47, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x6f, 0xc8));
    p.drawPolygon(QPolygonF({QPointF(30, 34), QPointF(46, 34), QPointF(46, 28), QPointF(60, 38),
                             QPointF(46, 48), QPointF(46, 42), QPointF(30, 42)}));
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    // Each size is drawn afresh, which keeps edges sharper than scaling one pixmap.
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace lindquay
