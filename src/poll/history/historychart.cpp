#include "poll/history/historychart.h"

#include "poll/history/historylines.h"

#include <QBuffer>
#include <QChart>
#include <QDateTime>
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

    bool isSvg(const QString &path)
    {
        return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    }

    void drawTo(QChart &chart, QPainter &painter)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QGraphicsScene scene;
        scene.setItemIndexMethod(
            QGraphicsScene::NoIndex); // drawn once: an index of thousands of lines is no help
        scene.addItem(&chart);
        scene.render(&painter, QRectF(QPointF(0, 0), kSize), QRectF(QPointF(0, 0), kSize));
        scene.removeItem(&chart); // the caller keeps the chart
    }

    // Labels as fine as the span needs: seconds for a few minutes, the day for more than one, the year once
    // the history is long enough for a date to need it.
    QString timeFormat(qint64 spanMs)
    {
        constexpr qint64 kDay = 24 * 60 * 60 * 1000;
        if (spanMs <= 10 * 60 * 1000)
            return QStringLiteral("HH:mm:ss");
        if (spanMs <= kDay)
            return QStringLiteral("HH:mm");
        if (spanMs <= 60 * kDay)
            return QStringLiteral("dd MMM HH:mm");
        if (spanMs <= 2 * 365 * kDay)
            return QStringLiteral("dd MMM yyyy");
        return QStringLiteral("MMM yyyy");
    }

    // A label short enough for the legend, which lays out every label whole.
    QString legendLabel(const QString &label)
    {
        constexpr qsizetype kLongest = 60;
        if (label.size() <= kLongest)
            return label;
        qsizetype keep = kLongest - 1;
        if (label.at(keep - 1).isHighSurrogate())
            --keep;
        return label.left(keep) + QChar(0x2026);
    }

} // namespace

std::unique_ptr<QChart> build(historypoints::Collection &points)
{
    if (points.sensors.empty())
        return nullptr;
    auto chart = std::make_unique<QChart>();
    chart->setTitle(QStringLiteral("Sensor temperatures"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // More lines than a legend can name in the picture: the title counts them instead, and the lines go
    // without names that nothing would show.
    const bool named = points.sensors.size() <= kLegendSensors;
    if (!named) {
        chart->legend()->hide();
        chart->setTitle(QStringLiteral("Sensor temperatures: %1 sensors").arg(points.sensors.size()));
    }
    const bool asSeries = points.sensors.size() <= kSeriesSensors;
    QList<QPointF> low;
    if (asSeries) {
        for (historypoints::Sensor &sensor : points.sensors) {
            auto *line = new QLineSeries;
            if (named)
                line->setName(legendLabel(sensor.label));
            line->replace(historypoints::thin(sensor.points, points.first, points.last, kSize.width()));
            chart->addSeries(line);
            low.append(historypoints::thin(sensor.low, points.first, points.last, kSize.width()));
        }
    }
    if (!low.isEmpty()) {
        QScatterSeries *lowSeries = newLowSeries();
        lowSeries->replace(low);
        chart->addSeries(lowSeries);
    }

    auto *time = new QDateTimeAxis;
    time->setFormat(timeFormat(points.last - points.first));
    time->setTitleText(QStringLiteral("Time"));
    // A single reading still gets a span to sit in.
    const qint64 margin = points.first == points.last ? 30 * 60 * 1000 : 0;
    time->setRange(QDateTime::fromMSecsSinceEpoch(points.first - margin),
                   QDateTime::fromMSecsSinceEpoch(points.last + margin));
    auto *degrees = new QValueAxis;
    degrees->setTitleText(units::symbol(points.units));
    degrees->setRange(std::floor(points.coldest) - 2, std::ceil(points.warmest) + 2);
    degrees->applyNiceNumbers();
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(degrees, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(time);
        s->attachAxis(degrees);
    }
    if (!asSeries)
        new HistoryLines(*chart, *time, *degrees, std::move(points.sensors)); // the chart's child
    chart->resize(kSize);
    return chart;
}

QScatterSeries *newLowSeries()
{
    auto *series = new QScatterSeries;
    series->setName(kLowSeries);
    series->setColor(QColor(192, 0, 0));
    series->setBorderColor(QColor(192, 0, 0));
    series->setMarkerSize(9);
    return series;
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
