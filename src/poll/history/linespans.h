#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <vector>

// Lines laid straight into a picture a pixel column at a time, for pictures of more lines than a painter
// strokes in good time: in each column a line is filled from its lowest to its highest point there,
// widened by half its width above and below, and the partly covered pixels at the ends are blended. One
// step per point and one per column, however many points fall into a column. The picture is kept column
// by column, so that a column's pixels lie together in memory as they are laid.
namespace linespans {

// A line as laid: its points in the picture's pixels, in order of x, its colour (premultiplied) and
// its width in pixels. The points are the caller's, which may keep those of all lines in one block.
struct Line {
    const QPointF *points = nullptr;
    size_t count = 0;
    QRgb colour = 0;
    qreal width = 1;
};

class Canvas {
public:
    // A transparent picture of `size`.
    explicit Canvas(QSize size);

    // Draws `lines` over what is there, each over those before it, cut off at the picture's edges. A line
    // covers its columns from its first point's x up to its last one's; a single point is drawn as a square
    // the line's width, centred on it.
    void draw(const std::vector<Line> &lines);

    // The picture so far, as Format_ARGB32_Premultiplied.
    QImage image() const;

private:
    // Columns laid together, by every line in turn: a strip of the picture stays in the processor's cache
    // while thousands of lines cross it.
    static constexpr int kStrip = 64;

    QSize m_size;
    std::vector<QRgb> m_columns; // column after column, each from the top
};

} // namespace linespans
