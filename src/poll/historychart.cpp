/*
 * Builds a Qt Charts QChart from history rows, one QLineSeries per "name (UID)" and a scatter
 * series of the readings with the battery LOW, on a date-time axis and a °F axis fitted to the
 * data. render borrows the chart, adds it to a short-lived QGraphicsScene, and draws it to an SVG
 * or a white PNG. Output goes through QSaveFile, so the file at `path` is replaced only when
 * commit succeeds. build gives the chart to the caller.
 */
#include "historychart.h"

#include <QBuffer>
#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <cmath>

namespace historychart {

namespace {

bool isSvg(const QString &path) { return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive); }

void drawTo(QChart &chart, QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QGraphicsScene scene;
    // Rendering needs the chart in a scene; taking it out again before `scene` is destroyed keeps
    // the scene from deleting it along with itself.
    scene.addItem(&chart);
    scene.render(&painter, QRectF(QPointF(0, 0), kSize), QRectF(QPointF(0, 0), kSize));
    scene.removeItem(&chart); // the caller keeps the chart
}

} // namespace

std::unique_ptr<QChart> build(const std::vector<history::Row> &rows, const QDateTime &since)
{
    auto chart = std::make_unique<QChart>();
    QMap<QString, QLineSeries *> lines; // by sensor
    // The LOW series is made before it is known to be needed and deleted below when it stays
    // empty, since until added it belongs to no chart.
    auto *low = new QScatterSeries;
    low->setName(kLowSeries);
    low->setColor(QColor(192, 0, 0));
    low->setBorderColor(QColor(192, 0, 0));
    low->setMarkerSize(9);
    double coldest = INFINITY;
    double warmest = -INFINITY;
    qint64 first = 0;
    qint64 last = 0;
    for (const history::Row &r : rows) {
        if (!r.hasTemperature || (since.isValid() && r.time < since))
            continue;
        const QString sensor = QStringLiteral("%1 (%2)").arg(r.name, r.uid);
        // A reference into the map, so a series created here is stored under the sensor at once.
        QLineSeries *&line = lines[sensor];
        if (!line) {
            line = new QLineSeries;
            line->setName(sensor);
            chart->addSeries(line);
        }
        const qint64 ms = r.time.toMSecsSinceEpoch();
        line->append(static_cast<qreal>(ms), r.fahrenheit);
        if (r.battery == QLatin1String("LOW"))
            low->append(static_cast<qreal>(ms), r.fahrenheit);
        if (first == 0 || ms < first)
            first = ms;
        last = std::max(last, ms);
        coldest = std::min(coldest, r.fahrenheit);
        warmest = std::max(warmest, r.fahrenheit);
    }
    if (lines.isEmpty()) {
        delete low;
        return nullptr;
    }
    // addSeries hands the series to the chart, which deletes it with itself.
    if (low->count() > 0)
        chart->addSeries(low);
    else
        delete low;

    chart->setTitle(QStringLiteral("Sensor temperatures"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto *time = new QDateTimeAxis;
    // Labels as fine as the span needs: seconds for a few minutes, the day for more than one.
    const qint64 span = last - first;
    // A 5-minute span gets HH:mm:ss, 3 hours HH:mm, and 2 days dd MMM HH:mm.
    time->setFormat(span <= 10 * 60 * 1000 ? QStringLiteral("HH:mm:ss")
                    : span <= 24 * 60 * 60 * 1000 ? QStringLiteral("HH:mm")
                                                  : QStringLiteral("dd MMM HH:mm"));
    time->setTitleText(QStringLiteral("Time"));
    // A single reading still gets a span to sit in.
    time->setRange(QDateTime::fromMSecsSinceEpoch(first - (first == last ? 30 * 60 * 1000 : 0)),
                   QDateTime::fromMSecsSinceEpoch(last + (first == last ? 30 * 60 * 1000 : 0)));
    auto *degrees = new QValueAxis;
    degrees->setTitleText(QStringLiteral("°F"));
    // Readings from 61.4 to 78.2 give 59 to 81 before applyNiceNumbers rounds the ends out to
    // tick-friendly values.
    degrees->setRange(std::floor(coldest) - 2, std::ceil(warmest) + 2);
    degrees->applyNiceNumbers();
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(degrees, Qt::AlignLeft);
    // Every series, the LOW one included, is attached to both axes, which must already be added to
    // the chart.
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(time);
        s->attachAxis(degrees);
    }
    chart->resize(kSize);
    return chart;
}

bool render(QChart &chart, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (isSvg(path)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(kSize);
        svg.setViewBox(QRect(QPoint(0, 0), kSize));
        svg.setTitle(chart.title());
        QPainter painter(&svg);
        drawTo(chart, painter);
    } else {
        QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
        // The image starts uninitialised, so it is filled white to give the PNG a background.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            drawTo(chart, painter);
        }
        if (!image.save(&file, "PNG")) {
            *error = QStringLiteral("cannot encode the image");
            return false;
        }
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace historychart
