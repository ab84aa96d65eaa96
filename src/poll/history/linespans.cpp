#include "poll/history/linespans.h"

#include <algorithm>

namespace linespans {

namespace {

    // Each channel of `colour` (premultiplied) times `alpha` of 255, rounded; two channels at a time.
    QRgb scaled(QRgb colour, uint alpha)
    {
        uint redBlue = (colour & 0xff00ffU) * alpha;
        redBlue = (redBlue + ((redBlue >> 8) & 0xff00ffU) + 0x800080U) >> 8;
        uint alphaGreen = ((colour >> 8) & 0xff00ffU) * alpha;
        alphaGreen = alphaGreen + ((alphaGreen >> 8) & 0xff00ffU) + 0x800080U;
        return (redBlue & 0xff00ffU) | (alphaGreen & 0xff00ff00U);
    }

    // `colour` covering `covered` of 255 of a pixel laid over `under`, all premultiplied.
    QRgb over(QRgb colour, uint covered, QRgb under)
    {
        const QRgb top = covered == 255 ? colour : scaled(colour, covered);
        const uint rest = 255 - qAlpha(top);
        return rest == 0 ? top : top + scaled(under, rest);
    }

    // Rounding down and up without a call into the maths library, which for millions of columns costs
    // more than the rest of their work; `value` is within an int's range.
    int down(qreal value)
    {
        const int truncated = static_cast<int>(value);
        return qreal(truncated) > value ? truncated - 1 : truncated;
    }
    int up(qreal value)
    {
        const int truncated = static_cast<int>(value);
        return qreal(truncated) < value ? truncated + 1 : truncated;
    }

    // A coordinate far outside the image kept just outside it, so that it converts to an int and loops
    // over the columns stay within the image.
    qreal nearImage(qreal value, int size)
    {
        return std::clamp(value, qreal(-2), qreal(size) + 2);
    }

    // The span of one line in the column being laid, filled when the line moves on to the next column.
    class Spans {
    public:
        Spans(std::vector<QRgb> &columns, QSize size, QRgb colour, qreal half)
            : m_columns(columns),
              m_width(size.width()),
              m_height(size.height()),
              m_colour(colour),
              m_half(half)
        {
        }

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

        void fill() const
        {
            if (m_column < 0 || m_column >= m_width)
                return;
            const qreal top = std::clamp(m_low - m_half, qreal(-1), qreal(m_height) + 1);
            const qreal bottom = std::clamp(m_high + m_half, qreal(-1), qreal(m_height) + 1);
            const int first = std::max(0, down(top));
            const int last = std::min(m_height, up(bottom)); // past the last row
            QRgb *const column
                = m_columns.data() + static_cast<size_t>(m_column) * static_cast<size_t>(m_height);
            // Only the first and the last row can be covered in part.
            const auto lay = [&](int row) {
                const qreal covered = std::min(bottom, qreal(row + 1)) - std::max(top, qreal(row));
                const auto alpha
                    = static_cast<uint>(std::clamp(covered, qreal(0), qreal(1)) * 255 + qreal(0.5));
                if (alpha > 0)
                    column[row] = over(m_colour, alpha, column[row]);
            };
            if (first >= last)
                return;
            lay(first);
            for (int row = first + 1; row < last - 1; ++row)
                column[row] = over(m_colour, 255, column[row]);
            if (last - 1 > first)
                lay(last - 1);
        }

    private:
        std::vector<QRgb> &m_columns;
        const int m_width;
        const int m_height;
        const QRgb m_colour;
        const qreal m_half;
        int m_column = -1;
        qreal m_low = 0;
        qreal m_high = 0;
    };

} // namespace

Canvas::Canvas(QSize size)
    : m_size(size.expandedTo(QSize(0, 0))),
      m_columns(static_cast<size_t>(m_size.width()) * static_cast<size_t>(m_size.height()), 0)
{
}

void Canvas::draw(const std::vector<Line> &lines)
{
    if (m_columns.empty())
        return;
    // Each line's first segment not yet wholly laid: a segment's end belongs to the next one, so that
    // columns are not laid twice where segments meet.
    std::vector<size_t> next(lines.size(), 1);
    for (int left = 0; left < m_size.width(); left += kStrip) {
        const int right = std::min(left + kStrip, m_size.width());
        for (size_t l = 0; l < lines.size(); ++l) {
            const QPointF *const points = lines[l].points;
            const size_t count = lines[l].count;
            const qreal half = lines[l].width / 2;
            Spans spans(m_columns, m_size, lines[l].colour, half);
            // The segment from `p` to `q` in the strip's columns it crosses, each from where it enters to
            // where it leaves; true when it ends before the strip does.
            const auto segment = [&](QPointF p, QPointF q) {
                const qreal dx = q.x() - p.x();
                if (dx <= 0) { // a step within one column
                    const int column = down(nearImage(p.x(), m_size.width()));
                    if (column >= left && column < right)
                        spans.cover(column, p.y(), q.y());
                    return column < right;
                }
                const auto yAt = [&](qreal x) { return p.y() + (q.y() - p.y()) * (x - p.x()) / dx; };
                const int from = std::max(left, down(nearImage(p.x(), m_size.width())));
                const int to = up(nearImage(q.x(), m_size.width())) - 1;
                for (int column = from; column <= std::min(to, right - 1); ++column)
                    spans.cover(column, yAt(std::max(p.x(), qreal(column))),
                                yAt(std::min(q.x(), qreal(column + 1))));
                return to < right;
            };
            if (count == 1)
                segment(points[0] - QPointF(half, 0), points[0] + QPointF(half, 0));
            for (size_t i = next[l]; i < count && points[i - 1].x() < right; ++i) {
                if (segment(points[i - 1], points[i]) && i == next[l])
                    next[l] = i + 1;
            }
            spans.fill();
        }
    }
}

QImage Canvas::image() const
{
    QImage out(m_size, QImage::Format_ARGB32_Premultiplied);
    const auto height = static_cast<size_t>(m_size.height());
    for (int row = 0; row < m_size.height(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(row));
        const QRgb *pixel = m_columns.data() + row;
        for (int column = 0; column < m_size.width(); ++column, pixel += height)
            line[column] = *pixel;
    }
    return out;
}

} // namespace linespans
