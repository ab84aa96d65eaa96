#include "poll/history/historylines.h"

#include "poll/history/historychart.h"
#include "poll/history/linespans.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLineSeries>
#include <QPaintEngine>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

struct HistoryLines::Scale {
    QRectF area; // the plot area, in the chart's coordinates
    qint64 first = 0; // ms since the epoch at the area's left
    qint64 last = 0; // and at its right
    qreal coldest = 0; // degrees at the area's bottom
    qreal range = 1; // degrees from its bottom to its top

    QPointF at(qreal msecs, qreal degrees) const
    {
        const qreal span = last > first ? qreal(last - first) : 1;
        return { area.left() + (msecs - qreal(first)) * area.width() / span,
                 area.bottom() - (degrees - coldest) * area.height() / range };
    }
    QPointF at(const historypoints::Point &p) const { return at(qreal(p.msecs), p.degrees); }
};

HistoryLines::HistoryLines(QChart &chart, const QDateTimeAxis &time, const QValueAxis &degrees,
                           std::vector<historypoints::Sensor> sensors)
    : QGraphicsItem(&chart), m_chart(chart), m_time(time), m_degrees(degrees), m_sensors(std::move(sensors))
{
    for (historypoints::Sensor &sensor : m_sensors)
        historypoints::inTimeOrder(sensor.points);
    // Over the grid and the axes, as Qt Charts lays its series; under the legend.
    setZValue(chart.legend()->zValue());
    stackBefore(chart.legend());

    // The pens and marker a chart of this theme gives its series, taken from one that has them: the theme
    // goes through its colours by the series' place and starts over.
    QChart probe;
    probe.setTheme(chart.theme());
    for (int i = 0; i < 64; ++i) {
        auto *line = new QLineSeries;
        probe.addSeries(line);
        if (!m_pens.isEmpty() && line->pen() == m_pens.front())
            break;
        m_pens.append(line->pen());
    }
    QScatterSeries *low = historychart::newLowSeries();
    probe.addSeries(low);
    m_lowPen = low->pen();
    m_lowBrush = low->brush();
    m_lowSize = low->markerSize();
}

const QPen &HistoryLines::penFor(size_t sensor) const
{
    return m_pens.at(static_cast<qsizetype>(sensor % static_cast<size_t>(m_pens.size())));
}

HistoryLines::Scale HistoryLines::scale() const
{
    Scale s;
    s.area = m_chart.plotArea();
    s.first = m_time.min().toMSecsSinceEpoch();
    s.last = m_time.max().toMSecsSinceEpoch();
    s.coldest = m_degrees.min();
    s.range = m_degrees.max() > m_degrees.min() ? m_degrees.max() - m_degrees.min() : 1;
    return s;
}

QRectF HistoryLines::boundingRect() const
{
    const qreal m = m_lowSize / 2 + m_lowPen.widthF();
    return m_chart.plotArea().adjusted(-m, -m, m, m);
}

void HistoryLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Scale s = scale();
    if (s.area.isEmpty())
        return;
    // An image is laid straight into, when its pixels lie square under the plot.
    if (painter->paintEngine()->type() == QPaintEngine::Raster
        && painter->deviceTransform().type() <= QTransform::TxTranslate)
        layInto(*painter, s);
    else
        strokeOn(*painter, s);
    markLow(*painter, s);
}

void HistoryLines::layInto(QPainter &painter, const Scale &scale)
{
    const QTransform toDevice = painter.deviceTransform();
    const QRect into = toDevice.mapRect(scale.area).toAlignedRect();
    linespans::Canvas layer(into.size());
    const QPointF shift = QPointF(toDevice.dx(), toDevice.dy()) - QPointF(into.topLeft());
    size_t total = 0;
    for (const historypoints::Sensor &sensor : m_sensors)
        total += sensor.points.size();
    std::vector<QPointF> points; // every line's, one after the other
    points.reserve(total);
    std::vector<linespans::Line> lines(m_sensors.size());
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        lines[i].count = m_sensors[i].points.size();
        lines[i].colour = qPremultiply(penFor(i).color().rgba());
        lines[i].width = penFor(i).widthF();
        for (const historypoints::Point &p : m_sensors[i].points)
            points.push_back(scale.at(p) + shift);
    }
    for (size_t i = 0, at = 0; i < lines.size(); at += lines[i].count, ++i)
        lines[i].points = points.data() + at;
    layer.draw(lines);
    painter.save();
    painter.resetTransform();
    painter.drawImage(into.topLeft(), layer.image());
    painter.restore();
}

void HistoryLines::strokeOn(QPainter &painter, const Scale &scale)
{
    const int columns = std::max(1, static_cast<int>(std::ceil(scale.area.width())));
    painter.save();
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        const QPen &pen = penFor(i);
        QList<QPointF> line = historypoints::thin(m_sensors[i].points, scale.first, scale.last, columns);
        for (QPointF &p : line)
            p = scale.at(p.x(), p.y());
        // A lone reading is a dot the line's width, as a line of one point is laid.
        if (line.size() == 1) {
            const QPointF half(pen.widthF() / 2, 0);
            line = { line.front() - half, line.front() + half };
        }
        painter.setPen(pen);
        painter.drawPolyline(line.constData(), static_cast<int>(line.size()));
    }
    painter.restore();
}

void HistoryLines::markLow(QPainter &painter, const Scale &scale)
{
    // Many LOW readings fall on the same pixel: each pixel is marked once.
    const int width = static_cast<int>(std::ceil(scale.area.width())) + 1;
    const int height = static_cast<int>(std::ceil(scale.area.height())) + 1;
    std::vector<bool> marked(static_cast<size_t>(width) * static_cast<size_t>(height));
    painter.save();
    painter.setPen(m_lowPen);
    painter.setBrush(m_lowBrush);
    const qreal radius = m_lowSize / 2;
    for (const historypoints::Sensor &sensor : m_sensors) {
        for (const historypoints::Point &p : sensor.low) {
            const QPointF at = scale.at(p);
            const int x = std::clamp(static_cast<int>(std::lround(at.x() - scale.area.left())), 0, width - 1);
            const int y = std::clamp(static_cast<int>(std::lround(at.y() - scale.area.top())), 0, height - 1);
            const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if (marked[index])
                continue;
            marked[index] = true;
            painter.drawEllipse(at, radius, radius);
        }
    }
    painter.restore();
}
