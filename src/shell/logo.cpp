/*
 * Paints the Kelvarn logo and window icon with QPainter instead of loading images. drawWaves is
 * shared by both: a red dot with three navy quarter arcs, scaled to a square's side. The logo puts
 * the waves in a square of the pixmap's height on the left, fits the wordmark into the width
 * beside them and sets a smaller tagline below. The icon draws the waves inside a rounded square
 * at four sizes.
 */
#include "logo.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kNavy(18, 46, 92);
const QColor kSignal(214, 40, 40);

// A sensor dot with three radio arcs, in a square of side `s` at `origin`.
void drawWaves(QPainter &p, const QPointF &origin, qreal s)
{
    const QPointF centre = origin + QPointF(s * 0.3, s * 0.7);
    p.setPen(Qt::NoPen);
    p.setBrush(kSignal);
    p.drawEllipse(centre, s * 0.09, s * 0.09);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        QPen pen(kNavy, s * 0.07, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const qreal r = s * 0.19 * i;
        // Angles are in sixteenths of a degree, so this is the quarter from 0 to 90 degrees, at
        // radii 0.19, 0.38 and 0.57 of s.
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
}
} // namespace

QPixmap kelvarnLogo(const QSize &size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    drawWaves(p, QPointF(h * 0.05, h * 0.05), h * 0.9);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    f.setLetterSpacing(QFont::PercentageSpacing, 104);
    const qreal room = size.width() - h * 1.05;
    // Steps the pixel size down from about half the height until the word fits in room; for height
    // 100 it starts at 52 px, and if nothing fits it stops at 7 px.
    for (int px = qRound(h * 0.52); px > 6; --px) { // as large as fits beside the waves
        f.setPixelSize(px);
        if (QFontMetricsF(f).horizontalAdvance(QStringLiteral("KELVARN")) <= room)
            break;
    }
    p.setFont(f);
    p.setPen(kNavy);
    const QRectF text(h * 0.95, 0, size.width() - h, h * 0.72);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("KELVARN"));
    QFont small(QStringLiteral("Liberation Sans"));
    // The tagline is 30% of the wordmark's size, capped at 15% of the height and never under 6 px.
    small.setPixelSize(qMax(6, qMin(qRound(h * 0.15), f.pixelSize() * 3 / 10)));
    p.setFont(small);
    p.setPen(kSignal);
    p.drawText(QRectF(h * 0.98, h * 0.74, size.width() - h, h * 0.22), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("WIRELESS SENSOR NETWORK"));
    return pm;
}

QIcon kelvarnIcon()
{
    QIcon icon;
    for (int s : { 16, 32, 48, 64 }) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(kNavy, qMax(1.0, s / 16.0)));
        p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.2, s * 0.2);
        drawWaves(p, QPointF(s * 0.08, -s * 0.02), s * 0.9);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
