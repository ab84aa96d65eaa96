#pragma once

#include "poll/history/historypoints.h"

#include <QBrush>
#include <QGraphicsItem>
#include <QList>
#include <QPen>
#include <vector>

class QChart;
class QDateTimeAxis;
class QValueAxis;

// The lines of a chart of many sensors, drawn by an item of the chart over its plot area rather than as one
// Qt Charts series each, whose cost grows with every series (an outline for hit testing, a legend marker
// even when the legend is hidden). Each line is one pass over its sensor's points, in the pen Qt Charts
// would give its series, and the LOW readings are marked over all lines as the chart of fewer sensors
// marks them. Into an image (PNG) the lines are laid a pixel column at a time; into a drawing that keeps
// vectors (SVG), each is a polyline thinned to the plot's width.
class HistoryLines : public QGraphicsItem {
public:
    // A child of `chart`, over its grid and axes, drawn on the scales of `time` and `degrees`.
    HistoryLines(QChart &chart, const QDateTimeAxis &time, const QValueAxis &degrees,
                 std::vector<historypoints::Sensor> sensors);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    struct Scale;
    Scale scale() const;
    const QPen &penFor(size_t sensor) const;
    void layInto(QPainter &painter, const Scale &scale);
    void strokeOn(QPainter &painter, const Scale &scale);
    void markLow(QPainter &painter, const Scale &scale);

    QChart &m_chart;
    const QDateTimeAxis &m_time;
    const QValueAxis &m_degrees;
    std::vector<historypoints::Sensor> m_sensors;
    // What Qt Charts would draw the series with: the theme's line pens, by the series' place, and the
    // LOW readings' marker.
    QList<QPen> m_pens;
    QPen m_lowPen;
    QBrush m_lowBrush;
    qreal m_lowSize = 0;
};
