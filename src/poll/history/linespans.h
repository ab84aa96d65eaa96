#pragma once

#include <QImage>
#include <QPointF>
#include <vector>

// Lines laid straight into an image a pixel column at a time, for pictures of more lines than a painter
// strokes in good time: in each column a line is filled from its lowest to its highest point there,
// widened by half its width above and below, and the partly covered pixels at the ends are blended. One
// step per point and one per column, however many points fall into a column.
namespace linespans {

// Draws the line through `points` (in the image's pixels, in order of x) `width` pixels thick in `colour`
// (premultiplied) over `image` (Format_ARGB32_Premultiplied), cut off at the image's edges. A line covers
// its columns from its first point's x up to its last one's; a single point is drawn as a square the
// line's width, centred on it.
void draw(QImage &image, const std::vector<QPointF> &points, QRgb colour, qreal width);

} // namespace linespans
