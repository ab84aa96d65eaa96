#include "poll/history/linespans.h"

#include <algorithm>
#include <cmath>

namespace linespans {

namespace {

    // `over` laid on `under` with `alpha` of 255, both premultiplied.
    QRgb blend(QRgb over, QRgb under, uint alpha)
    {
        const uint rest = 255 - alpha;
        QRgb out = 0;
        for (const uint shift : { 0U, 8U, 16U, 24U }) {
            const uint channel
                = (((over >> shift) & 0xffU) * alpha + ((under >> shift) & 0xffU) * rest + 127U) / 255U;
            out |= channel << shift;
        }
        return out;
    }

    // A coordinate far outside the image kept just outside it, so that it converts to an int and loops
    // over the columns stay within the image.
    int clampedFloor(qreal value, int size)
    {
        return static_cast<int>(std::floor(std::clamp(value, qreal(-2), qreal(size) + 2)));
    }

    // The span of one line in the column being laid, filled when the line moves on to the next column.
    class Spans {
    public:
        Spans(QImage &image, QRgb colour, qreal half) : m_image(image), m_colour(colour), m_half(half) { }

        void cover(int column, qreal y0, qreal y1)
        {
            if (column != m_column) {
                fill();
                m_column = column;
                m_low = std::min(y0, y1);
                m_high = std::max(y0, y1);
                return;
            }
            m_low = std::min({ m_low, y0, y1 });
            m_high = std::max({ m_high, y0, y1 });
        }

        void fill()
        {
            if (m_column < 0 || m_column >= m_image.width())
                return;
            const qreal height = m_image.height();
            const qreal top = std::clamp(m_low - m_half, qreal(-1), height + 1);
            const qreal bottom = std::clamp(m_high + m_half, qreal(-1), height + 1);
            const int first = std::max(0, static_cast<int>(std::floor(top)));
            const int last = std::min(m_image.height(), static_cast<int>(std::ceil(bottom)));
            for (int row = first; row < last; ++row) {
                const qreal covered = std::min(bottom, qreal(row + 1)) - std::max(top, qreal(row));
                const auto alpha
                    = static_cast<uint>(std::lround(std::clamp(covered, qreal(0), qreal(1)) * 255));
                if (alpha == 0)
                    continue;
                auto *pixel = reinterpret_cast<QRgb *>(m_image.scanLine(row)) + m_column;
                *pixel = alpha == 255 ? m_colour : blend(m_colour, *pixel, alpha);
            }
        }

    private:
        QImage &m_image;
        const QRgb m_colour;
        const qreal m_half;
        int m_column = -1;
        qreal m_low = 0;
        qreal m_high = 0;
    };

} // namespace

void draw(QImage &image, const std::vector<QPointF> &points, QRgb colour, qreal width)
{
    if (points.empty() || image.isNull())
        return;
    Spans spans(image, colour, width / 2);
    // The segment from `p` to `q` in the columns it crosses, each from where it enters to where it leaves;
    // its end belongs to the next segment, so that columns are not laid twice where segments meet.
    const auto segment = [&](QPointF p, QPointF q) {
        const qreal dx = q.x() - p.x();
        if (dx <= 0) { // a step within one column
            spans.cover(clampedFloor(p.x(), image.width()), p.y(), q.y());
            return;
        }
        const auto yAt = [&](qreal x) { return p.y() + (q.y() - p.y()) * (x - p.x()) / dx; };
        const int from = std::max(0, clampedFloor(p.x(), image.width()));
        const int to = std::min(image.width() - 1, clampedFloor(std::ceil(q.x()), image.width()) - 1);
        for (int column = from; column <= to; ++column)
            spans.cover(column, yAt(std::max(p.x(), qreal(column))), yAt(std::min(q.x(), qreal(column + 1))));
    };
    if (points.size() == 1) {
        const QPointF half(width / 2, 0);
        segment(points.front() - half, points.front() + half);
    }
    for (size_t i = 1; i < points.size(); ++i)
        segment(points[i - 1], points[i]);
    spans.fill();
}

} // namespace linespans
