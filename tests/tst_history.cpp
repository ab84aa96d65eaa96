/*
 * Tests the writing and reading of the sensor history CSV, the gathering of chart points from it,
 * and the chart built and drawn from those points. The helpers above the test class build Readings
 * and CSV rows, pass byte arrays through a QBuffer to history::parse or historypoints::collect,
 * and measure rendered images with PlotScale, seriesColours, isColour and isNeutral. Each slot of
 * TestHistory stands alone; a slot ending in _data fills QTest columns that the slot of the same
 * name then takes with QFETCH. One test runs the poll program as a child process and expects to
 * find it beside the test executable.
 */
#include "poll/cli/pollarguments.h"
#include "poll/history/history.h"
#include "poll/history/historychart.h"
#include "poll/history/historypoints.h"
#include "poll/history/linespans.h"
#include "tempfolder.h"

#include <QBuffer>
#include <QChart>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QProcess>
#include <QScatterSeries>
#include <QSvgRenderer>
#include <QValueAxis>
#include <QXmlStreamReader>
#include <QtTest>
#include <map>
#include <random>

namespace {

// Fixed reading time at UTC+01:00 (offset 3600 seconds); history::row writes it as
// "2026-12-13T09:30:00+01:00", as formulaLikeTextStaysText checks.
const QDateTime kTime(QDate(2026, 12, 13), QTime(9, 30), Qt::OffsetFromUTC, 3600);

// A Reading where only name, uid and nid vary; the written row shows the 12 as "COM12", "10.4" as
// the fahrenheit column and "-11.9" as the celsius column.
Reading reading(const QString &name, const QString &uid, const QString &nid)
{
    return { kTime,
             name,
             uid,
             nid,
             12,
             QStringLiteral("OK"),
             QStringLiteral("10.4"),
             QStringLiteral("-11.9"),
             outcomes::kOk,
             {} };
}

std::vector<history::Row> parse(const QByteArray &text)
{
    // A read-only QBuffer lets history::parse read the text as it would read a file; the rows it
    // keeps are returned.
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return history::parse(buffer);
}

// Same as parse, for historypoints::collect: `since` defaults to kAll, so no row is left out by
// time, and `units` defaults to Customary (°F).
historypoints::Collection collect(const QByteArray &text, qint64 since = historypoints::kAll,
                                  Units units = Units::Customary)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    historypoints::Collection points;
    QString why;
    const bool read = historypoints::collect(buffer, since, points, &why, units);
    // QVERIFY2 returns from the function it is in, and collect returns a value, so the check sits
    // in a void lambda; a failed read is recorded and collect still returns whatever points holds.
    [&] { QVERIFY2(read, qPrintable(why)); }();
    return points;
}

// Milliseconds since the epoch of an ISO time with offset, the unit the chart's points and the
// `since` argument use.
qint64 ms(const char *isoTime)
{
    return QDateTime::fromString(QString::fromLatin1(isoTime), Qt::ISODate).toMSecsSinceEpoch();
}

QString pollProgram()
{
    // The poll program is expected in the same directory as the test executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll");
}

// A file that gives `good` and then fails before its end, as a disk with a bad block does.
class FailingDevice : public QIODevice {
public:
    // Opens itself read-only on construction, so a Reader can use it at once.
    explicit FailingDevice(QByteArray good) : m_good(std::move(good)) { open(QIODevice::ReadOnly); }
    // Reports 4096 bytes beyond the good data, so QIODevice never counts the device as at its end
    // once the good bytes are used up; the next read fails instead.
    qint64 size() const override { return m_good.size() + 4096; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // Every read after the good bytes fails with this error string, which
        // unreadableHistoryIsAnError expects to find in reader.error().
        if (m_at >= m_good.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // Hands out at most `max` bytes per call, continuing from m_at, so a caller asking in
        // small chunks gets the good data in order.
        const qint64 n = qMin(max, m_good.size() - m_at);
        memcpy(data, m_good.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_good;
    qint64 m_at = 0;
};

// The colours Qt Charts gives the first `count` line series of a chart, from a chart that has them.
QList<QColor> seriesColours(int count)
{
    // Each line series takes its colour from the chart's theme as it is added, so reading the pen
    // right after addSeries gives that place's colour; the chart owns and frees the series.
    QChart chart;
    QList<QColor> colours;
    for (int i = 0; i < count; ++i) {
        auto *line = new QLineSeries;
        chart.addSeries(line);
        colours.append(line->pen().color());
    }
    return colours;
}

// The picture `chart` gives as `format` ("png" or "svg"), as a viewer shows it.
QImage picture(QChart &chart, const QString &format)
{
    // The temporary folder is removed when the function returns, after the picture has been loaded
    // into memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.") + format);
    QString why;
    // A failed render returns a null image, whose size then fails the callers' size checks.
    if (!historychart::render(chart, path, &why))
        return {};
    // PNG is converted to RGB32 so that pixel() gives opaque RGB values, as the SVG path does.
    if (format == QLatin1String("png"))
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    // The SVG is drawn onto a white image at kSize, so what it leaves unpainted reads as
    // background to isNeutral.
    QSvgRenderer svg(path);
    QImage image(historychart::kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

// Where a reading lies in the picture of a drawn chart: on its axes' scales over its plot area.
class PlotScale {
public:
    // Takes the first horizontal axis as a date-time axis and the first vertical as a value axis;
    // the chart must have both, or at(0) fails.
    explicit PlotScale(QChart &chart) : m_area(chart.plotArea())
    {
        const auto *time = static_cast<QDateTimeAxis *>(chart.axes(Qt::Horizontal).at(0));
        const auto *degrees = static_cast<QValueAxis *>(chart.axes(Qt::Vertical).at(0));
        m_first = qreal(time->min().toMSecsSinceEpoch());
        m_last = qreal(time->max().toMSecsSinceEpoch());
        m_coldest = degrees->min();
        m_warmest = degrees->max();
    }
    // The pixel the reading's point falls in.
    QPoint at(const char *isoTime, double degrees) const
    {
        // Linear map of time to x: a time halfway between the axis' min and max lands at left +
        // width / 2.
        const qreal x = m_area.left() + (qreal(ms(isoTime)) - m_first) * m_area.width() / (m_last - m_first);
        // y grows downward in an image, so the coldest value maps to the plot area's bottom and
        // the warmest to its top.
        const qreal y = m_area.bottom() - (degrees - m_coldest) * m_area.height() / (m_warmest - m_coldest);
        // floor picks the pixel that contains the point, e.g. x 412.7 gives column 412.
        return { int(std::floor(x)), int(std::floor(y)) };
    }

private:
    QRectF m_area;
    qreal m_first = 0;
    qreal m_last = 0;
    qreal m_coldest = 0;
    qreal m_warmest = 0;
};

// A pixel of `colour`, but for what a viewer's smoothing changes.
bool isColour(QRgb pixel, const QColor &colour)
{
    // Each channel may differ by up to 16: (200, 30, 30) against (192, 0, 0) fails on green, 30 >
    // 16.
    return std::abs(qRed(pixel) - colour.red()) <= 16 && std::abs(qGreen(pixel) - colour.green()) <= 16
        && std::abs(qBlue(pixel) - colour.blue()) <= 16;
}

// White or grey (the background, the grid): no line's colour.
bool isNeutral(QRgb pixel)
{
    // A pixel whose largest and smallest channels differ by under 24 counts as neutral: white
    // (255, 255, 255) and black both do, while (192, 0, 0) with a spread of 192 does not.
    const int low = std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
    const int high = std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
    return high - low < 24;
}

QString describe(QRgb pixel)
{
    // The "#rrggbb" name of a pixel, for failure messages.
    return QColor(pixel).name();
}

// The rows of sensor "S<number>" (UID number + 1) at `degrees`, at each time given.
QByteArray sensorRows(int number, std::initializer_list<const char *> times, double degrees,
                      const char *battery = "OK")
{
    // One line per time, e.g. sensorRows(5, {t}, 45) gives "t,S05,6,17,COM12,OK,45,0,ok\n": the
    // number padded to two digits, the celsius column always 0.
    QByteArray rows;
    for (const char *time : times)
        rows += QByteArray(time) + ",S" + QByteArray::number(number).rightJustified(2, '0') + ','
            + QByteArray::number(number + 1) + ",17,COM12," + battery + ',' + QByteArray::number(degrees)
            + ",0,ok\n";
    return rows;
}

} // namespace

// Registered so that QTest::addColumn and QFETCH can carry these types.
Q_DECLARE_METATYPE(Units)
Q_DECLARE_METATYPE(QList<QPoint>)

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // What a spreadsheet would run as a formula is written so that it stays text, and reads back as it was.
    void formulaLikeTextStaysText_data()
    {
        // The field column is the CSV text of the name, uid and nid: a leading =, +, -, @, tab or
        // apostrophe gets an apostrophe in front, and a field with a quote or comma is quoted with
        // its quotes doubled.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field"); // as written in the name's column
        QTest::newRow("plain") << "Cold Store" << QByteArray("Cold Store");
        // Both rules at once: apostrophe guard, inner quotes doubled, and the whole field quoted.
        QTest::newRow("equals") << "=HYPERLINK(\"http://x\",\"y\")"
                                << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
        QTest::newRow("plus") << "+49 30 1234" << QByteArray("'+49 30 1234");
        QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
        QTest::newRow("at") << "@SUM(A1:A9)" << QByteArray("'@SUM(A1:A9)");
        QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
        // Text that already starts with an apostrophe gets another, so reading back strips exactly
        // one and the text's own apostrophe survives.
        QTest::newRow("apostrophe of its own") << "'Old' store" << QByteArray("''Old' store");
        QTest::newRow("formula with a comma") << "=1,2" << QByteArray("\"'=1,2\"");
        // Only the first character decides: an = later in the text needs no guard.
        QTest::newRow("inside, not first") << "Store =1" << QByteArray("Store =1");
        QTest::newRow("not ASCII") << "Kühlhaus −5" << QByteArray("Kühlhaus −5");
    }
    void formulaLikeTextStaysText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        // The same text goes into name, uid and nid, so all three columns must show the same
        // field.
        const QByteArray row = history::row(reading(text, text, text));
        // The whole row is compared, so time, port, values and outcome columns are those fixed by
        // reading().
        QCOMPARE(row,
                 "2026-12-13T09:30:00+01:00," + field + ',' + field + ',' + field
                     + ",COM12,OK,10.4,-11.9,ok\n");
        // Reading back must undo the guard and quoting, giving the original text in name and uid.
        const auto rows = parse(row);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].name, text);
        QCOMPARE(rows[0].uid, text);
        // The fahrenheit column is read as the number 10.4, not text.
        QCOMPARE(rows[0].fahrenheit, 10.4);
    }

    void numbersStayNumbers()
    {
        // A negative °C and °F are numbers, not formulas: no guard in front of them.
        Reading r = reading(QStringLiteral("Freezer"), QStringLiteral("7"), QStringLiteral("17"));
        r.fahrenheit = QStringLiteral("-4.2");
        r.celsius = QStringLiteral("-20.1");
        QCOMPARE(history::row(r),
                 QByteArray("2026-12-13T09:30:00+01:00,Freezer,7,17,COM12,OK,-4.2,-20.1,ok\n"));
        // Read back, "-4.2" is the number -4.2, so no apostrophe was put before its minus.
        QCOMPARE(parse(history::row(r)).at(0).fahrenheit, -4.2);
    }

    void lineEndsInANameBecomeSpaces()
    {
        // A line end cannot stay inside a row; the name stays text all the same.
        const QByteArray row
            = history::row(reading(QStringLiteral("\r=1"), QStringLiteral("7"), QStringLiteral("17")));
        // The leading \r became a space, yet the field still has the apostrophe guard and quotes.
        QVERIFY2(row.contains(",\"' =1\",7,"), row.constData());
        // Read back, the guard is removed and the space stays.
        QCOMPARE(parse(row).at(0).name, QStringLiteral(" =1"));
    }

    void byteOrderMarkOnANewFileOnly()
    {
        TempFolder f;
        QString why;
        {
            // First writer: a new file with the byte-order mark asked for (third argument true)
            // gets the mark, the header and one row.
            history::Writer w;
            QVERIFY2(w.open(f.path(QStringLiteral("bom.csv")), &why, true), qPrintable(why));
            QVERIFY(
                w.append(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")), &why));
        }
        {
            // An existing history is only appended to, whatever is asked.
            history::Writer w;
            QVERIFY(w.open(f.path(QStringLiteral("bom.csv")), &why, true));
            QVERIFY(
                w.append(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")), &why));
        }
        const QByteArray row
            = history::row(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")));
        // The file holds the UTF-8 byte-order mark, one header line and both rows: the second open
        // added neither a second mark nor a second header.
        QCOMPARE(f.read(QStringLiteral("bom.csv")), "\xEF\xBB\xBF" + history::kHeader + '\n' + row + row);
        {
            history::Writer w;
            // Without the third argument a new file gets only the header line, no byte-order mark.
            QVERIFY(w.open(f.path(QStringLiteral("plain.csv")), &why));
        }
        QCOMPARE(f.read(QStringLiteral("plain.csv")), history::kHeader + '\n');

        std::vector<history::Row> rows;
        // Reading skips the byte-order mark and the header, leaving the two rows.
        QVERIFY(history::read(f.path(QStringLiteral("bom.csv")), rows, &why));
        QCOMPARE(rows.size(), size_t(2));
        // A byte-order mark before a first line that is a row (the header edited away) is not part of it.
        QCOMPARE(parse("\xEF\xBB\xBF" + row).size(), size_t(1));
    }

    void bomOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("bom");
        QTest::newRow("asked") << QStringList { "--csv", "h.csv", "--bom" } << true;
        QTest::newRow("not asked") << QStringList { "--csv", "h.csv" } << false;
    }
    void bomOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, bom);
        TempFolder f;
        // The parsed command is a variant; holding PollSettings means a poll run, whose
        // outputs.byteOrderMark must follow --bom.
        const auto command = pollarguments::parse(arguments, f.dir.path());
        QVERIFY(std::holds_alternative<PollSettings>(command));
        QCOMPARE(std::get<PollSettings>(command).outputs.byteOrderMark, bom);
    }

    // The writer's own times are read without QDateTime; whatever they read must be what QDateTime reads.
    void timesReadAsQDateTimeReadsThem_data()
    {
        QTest::addColumn<QString>("time");
        // The cases take in leap days in leap and non-leap years and centuries, impossible dates
        // and clock values, offsets at and past the usual limits, and forms other than the
        // writer's own; the test leaves which are valid to QDateTime and asks only that the reader
        // agree on each.
        for (const char *t :
             { "2026-12-13T09:30:00+01:00",     "2026-12-13T09:30:00-08:00", "2026-07-01T23:59:59+05:45",
               "1969-12-31T23:59:59+00:00",     "1000-01-01T00:00:00+14:00", "9999-12-31T23:59:59-12:00",
               "2024-02-29T12:00:00+01:00",     "2023-02-29T12:00:00+01:00", "2100-02-29T12:00:00+01:00",
               "2000-02-29T12:00:00+01:00",     "2026-04-31T12:00:00+01:00", "2026-13-01T12:00:00+01:00",
               "2026-12-13T24:00:00+01:00",     "2026-12-13T23:60:00+01:00", "2026-12-13T23:59:60+01:00",
               "2026-12-13T09:30:00+15:00",     "2026-12-13T09:30:00+01:60", "2026-12-13T09:30:00Z",
               "2026-12-13T09:30:00.250+01:00", "2026-12-13 09:30:00+01:00", "2026-12-13T09:30:00",
               "0999-12-31T23:59:59+01:00",     "2026-1a-13T09:30:00+01:00", "2026-12-13T09:30:00+0100" })
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void timesReadAsQDateTimeReadsThem()
    {
        QFETCH(QString, time);
        // A row is kept exactly when QDateTime accepts its time.
        const QDateTime expected = QDateTime::fromString(time, Qt::ISODate);
        const auto rows = parse(time.toUtf8() + ",Shed,7,17,COM12,OK,40,4.4,ok\n");
        QCOMPARE(rows.size(), size_t(expected.isValid() ? 1 : 0));
        if (expected.isValid()) {
            // Both the instant and the offset are compared, so a reader that kept the instant but
            // lost the written offset fails.
            QCOMPARE(rows[0].time.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
            QCOMPARE(rows[0].time.offsetFromUtc(), expected.offsetFromUtc());
        }
    }

    // A history that cannot be read to its end says why, and where.
    void unreadableHistoryIsAnError()
    {
        const QByteArray row
            = history::row(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")));
        TempFolder f;
        f.write(QStringLiteral("long.csv"),
                history::kHeader + '\n' + row + QByteArray(2 << 20, 'x') + '\n' + row);
        std::vector<history::Row> rows;
        QString why;
        QVERIFY(!history::read(f.path(QStringLiteral("long.csv")), rows, &why));
        QCOMPARE(why,
                 QStringLiteral("line 3 is longer than 1048576 bytes: the history cannot be read past it"));
        // The row before the long line is still handed back, though read returns false.
        QCOMPARE(rows.size(), size_t(1));

        FailingDevice broken(history::kHeader + '\n' + row + row);
        history::Reader reader(broken);
        history::RowView v;
        int read = 0;
        while (reader.next(v))
            ++read;
        QCOMPARE(read, 2);
        QCOMPARE(reader.error(), QStringLiteral("cannot be read past line 3: Input/output error"));

        // A cut last row is no error: the history was read to its end.
        f.write(QStringLiteral("cut.csv"), history::kHeader + '\n' + row + row.left(30));
        // rows is reused from the failed read above, so a count of one also requires read to start
        // from an empty vector and drop the cut row.
        QVERIFY2(history::read(f.path(QStringLiteral("cut.csv")), rows, &why), qPrintable(why));
        QCOMPARE(rows.size(), size_t(1));
    }

    void chartDrawsOneLinePerSensorAndTheLowReadings()
    {
        // The rows test what collect keeps: the first row falls before since, the refused Boiler
        // row has no temperature, and the 09:05 Store row lacks columns; all three are left out.
        auto points
            = collect(history::kHeader
                          + "\n"
                            "2026-12-01T09:00:00+01:00,Shed,7,17,COM12,OK,40,4.4,ok\n" // before --since
                            "2026-12-12T09:00:00+01:00,Shed,7,17,COM12,OK,41,5,ok\n"
                            "2026-12-12T09:00:00+01:00,Store,12,17,COM12,LOW,10.4,-12,ok\n"
                            "2026-12-12T09:00:00+01:00,Boiler,3,5,COM3,,,,refused\n" // no temperature
                            "2026-12-13T09:00:00+01:00,Shed,7,17,COM12,OK,43.5,6.3,ok\n"
                            "2026-12-13T09:00:00+01:00,Store,12,17,COM12,OK,11,-11.7,ok\n"
                            "2026-12-13T09:05:00+01:00,Store,12,17,COM12,LOW,12\n" // cut short
                            "2026-12-13T09:10:00+01:00,Store,12,17,COM12,LOW,12,-11.1,ok\n",
                      ms("2026-12-06T09:00:00+01:00"));
        const auto chart = historychart::build(points);
        QVERIFY(chart);
        const QList<QAbstractSeries *> series = chart->series();
        // Three series: one line per sensor with readings, Shed then Store, and one scatter series
        // of the LOW readings.
        QCOMPARE(series.size(), 3);
        QCOMPARE(series[0]->name(), QStringLiteral("Shed (7)"));
        // Points are (milliseconds, fahrenheit); the reading of 40 before since is absent.
        QCOMPARE(static_cast<QLineSeries *>(series[0])->points(),
                 (QList<QPointF> { { qreal(ms("2026-12-12T09:00:00+01:00")), 41 },
                                   { qreal(ms("2026-12-13T09:00:00+01:00")), 43.5 } }));
        QCOMPARE(series[1]->name(), QStringLiteral("Store (12)"));
        // Store keeps its readings of 12-12 09:00, 12-13 09:00 and 09:10; the cut 09:05 row is not
        // among them.
        QCOMPARE(static_cast<QLineSeries *>(series[1])->count(), 3);
        QCOMPARE(series[2]->name(), historychart::kLowSeries);
        // LOW readings are marked at their fahrenheit value, 10.4 and 12.
        QCOMPARE(static_cast<QScatterSeries *>(series[2])->points(),
                 (QList<QPointF> { { qreal(ms("2026-12-12T09:00:00+01:00")), 10.4 },
                                   { qreal(ms("2026-12-13T09:10:00+01:00")), 12 } }));

        QTemporaryDir dir;
        QString why;
        // The PNG must come out at historychart::kSize.
        QVERIFY2(historychart::render(*chart, dir.filePath("c.png"), &why), qPrintable(why));
        const QImage png(dir.filePath("c.png"));
        QCOMPARE(png.size(), historychart::kSize);
        QVERIFY2(historychart::render(*chart, dir.filePath("c.svg"), &why), qPrintable(why));
        QFile svgFile(dir.filePath("c.svg"));
        QVERIFY(svgFile.open(QIODevice::ReadOnly));
        // The SVG must be well-formed XML whose root element is svg; reading it to its end catches
        // any XML error.
        QXmlStreamReader svg(&svgFile);
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), QStringLiteral("svg"));
        while (!svg.atEnd())
            svg.readNext();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));

        // Nothing to draw is no chart.
        auto none = collect(history::kHeader + "\n2026-12-12T09:00:00+01:00,Shed,7,17,COM12,OK,41,5,ok\n",
                            ms("2027-01-01T00:00:00+01:00"));
        // since lies after every row, so no sensor has a reading and build returns no chart.
        QVERIFY(none.sensors.empty());
        QVERIFY(!historychart::build(none));
    }

    // Thinned, a line keeps each pixel's lowest and highest reading, in time order, and no more.
    void thinningKeepsEachIntervalsExtremes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shuffled"); // the rows out of time order, as after a clock set back
        QTest::newRow("fewer points than pixels") << 50 << 100 << false;
        QTest::newRow("many points") << 100000 << 1200 << false;
        QTest::newRow("many points out of order") << 20000 << 300 << true;
        QTest::newRow("one pixel") << 1000 << 1 << false;
    }
    void thinningKeepsEachIntervalsExtremes()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(bool, shuffled);
        // A fixed seed gives the same points on each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-5, 5);
        std::vector<historypoints::Point> points;
        const qint64 first = ms("2026-12-13T00:00:00+01:00");
        for (int i = 0; i < count; ++i)
            points.push_back({ first + qint64(i) * 30000, 50 + noise(random) });
        points[count / 3].degrees = 200; // a spike that must not be thinned away
        const qint64 last = points.back().msecs;
        // Kept in time order before any shuffle, for the slow-way check below; it holds the same
        // points as the shuffled vector.
        std::vector<historypoints::Point> ordered = points;
        if (shuffled)
            std::shuffle(points.begin(), points.end(), random);

        const QList<QPointF> thin = historypoints::thin(points, first, last, width);
        // At most two points per pixel column: its lowest and its highest.
        QVERIFY(thin.size() <= 2 * width);
        // Sorted by time even when the input was shuffled.
        QVERIFY(std::is_sorted(thin.begin(), thin.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
        // Each interval's extremes, found the slow way.
        QMap<qint64, std::pair<double, double>> extremes;
        for (const auto &p : ordered) {
            // Bucket of a point: its offset times width over span + 1. The + 1 keeps the last
            // point in bucket width - 1: with 50 points, span 1470000 ms and width 100, the last
            // point gives 1470000 * 100 / 1470001 = 99.
            const qint64 at = (p.msecs - first) * width / (last - first + 1);
            auto e = extremes.value(at, { INFINITY, -INFINITY });
            extremes.insert(at, { std::min(e.first, p.degrees), std::max(e.second, p.degrees) });
        }
        // Regrouping the kept points in the same buckets must give each bucket's own min and max,
        // so no extreme was lost and no other value went beyond them.
        QMap<qint64, std::pair<double, double>> kept;
        for (const QPointF &p : thin) {
            const qint64 at = (qint64(p.x()) - first) * width / (last - first + 1);
            auto e = kept.value(at, { INFINITY, -INFINITY });
            kept.insert(at, { std::min(e.first, p.y()), std::max(e.second, p.y()) });
        }
        QCOMPARE(kept, extremes);
        // With no more points than pixels, thinning keeps every point.
        if (count <= width)
            QCOMPARE(thin.size(), count);
    }

    void timeAxisLabelsFollowTheSpan_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QString>("format");
        // The label format follows the span from first to last reading: 5 minutes shows seconds,
        // 20 hours minutes, 19 days day and month with time, 14 months the year with the day, 5
        // years month and year.
        QTest::newRow("minutes") << QByteArray("2026-01-01T00:05:00+01:00") << "HH:mm:ss";
        QTest::newRow("hours") << QByteArray("2026-01-01T20:00:00+01:00") << "HH:mm";
        QTest::newRow("weeks") << QByteArray("2026-01-20T00:00:00+01:00") << "dd MMM HH:mm";
        QTest::newRow("over a year") << QByteArray("2027-03-01T00:00:00+01:00") << "dd MMM yyyy";
        QTest::newRow("years") << QByteArray("2031-03-01T00:00:00+01:00") << "MMM yyyy";
    }
    void timeAxisLabelsFollowTheSpan()
    {
        QFETCH(QByteArray, last);
        QFETCH(QString, format);
        auto points = collect(history::kHeader + "\n2026-01-01T00:00:00+01:00,Shed,7,17,COM12,OK,41,5,ok\n"
                              + last + ",Shed,7,17,COM12,OK,42,5.6,ok\n");
        const auto chart = historychart::build(points);
        const auto axes = chart->axes(Qt::Horizontal);
        QCOMPARE(axes.size(), 1);
        QCOMPARE(static_cast<QDateTimeAxis *>(axes[0])->format(), format);
    }

    void legendNamesUpToItsLimit_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::newRow("as many as it names") << int(historychart::kLegendSensors);
        QTest::newRow("one more") << int(historychart::kLegendSensors) + 1;
    }
    void legendNamesUpToItsLimit()
    {
        QFETCH(int, sensors);
        QByteArray text = history::kHeader + '\n';
        // Each sensor gets its own name and UID (s + 1), so each becomes its own series.
        for (int s = 0; s < sensors; ++s)
            text += "2026-12-13T09:30:00+01:00,Sensor " + QByteArray::number(s) + ','
                + QByteArray::number(s + 1) + ",17,COM12,OK,40,4.4,ok\n";
        auto points = collect(text);
        const auto chart = historychart::build(points);
        // Up to kLegendSensors the legend shows and series carry labels; one more hides it,
        // empties the labels and puts the count in the title.
        const bool named = sensors <= int(historychart::kLegendSensors);
        QCOMPARE(chart->series().size(), sensors);
        QCOMPARE(chart->legend()->isVisible(), named);
        QCOMPARE(chart->series().constFirst()->name(), named ? QStringLiteral("Sensor 0 (1)") : QString());
        QCOMPARE(chart->title(),
                 named ? QStringLiteral("Sensor temperatures")
                       : QStringLiteral("Sensor temperatures: %1 sensors").arg(sensors));
    }

    // The faults a history may hold, drawn by the program itself: what is drawn, what it says, its status.
    void chartOfAFaultyHistory_data()
    {
        const QByteArray row = "2026-12-13T09:30:00+01:00,Shed,7,17,COM12,OK,41,5,ok\n";
        const QByteArray later = "2026-12-13T09:40:00+01:00,Shed,7,17,COM12,OK,42,5.6,ok\n";
        const QByteArray longName(31900, 'N');
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // A cut row in the middle is passed over without a word; the chart is drawn and the status
        // is 0.
        QTest::newRow("a cut row") << history::kHeader + '\n' + row
                + "2026-12-13T09:35:00+01:00,Shed,7,17,CO\n"
                + later << 0 << QString();
        // A line over the limit stops the program with status 2, the message on standard error and
        // no PNG.
        QTest::newRow("a line over the limit")
            << history::kHeader + '\n' + row + QByteArray(1100000, 'x') + '\n' + later << 2
            << "line 3 is longer than 1048576 bytes: the history cannot be read past it";
        // Rows whose temperature is nan or -inf are left out and counted on standard error, but
        // the chart of the other rows is drawn.
        QTest::newRow("values that are no number") << history::kHeader + '\n' + row
                + "2026-12-13T09:35:00+01:00,Shed,7,17,COM12,OK,nan,nan,ok\n"
                  "2026-12-13T09:36:00+01:00,Shed,7,17,COM12,OK,-inf,-inf,ok\n"
                + later << 0 << "2 readings left out: the temperature is not a number";
        // Nothing to draw fails with status 2.
        QTest::newRow("only the header") << history::kHeader + '\n' << 2 << "no temperature readings to draw";
        // Only non-finite readings: the left-out message and the nothing-to-draw failure, status
        // 2.
        QTest::newRow("only values that are no number")
            << history::kHeader + "\n2026-12-13T09:35:00+01:00,Shed,7,17,COM12,OK,inf,inf,ok\n"
            << 2 << "1 reading left out: the temperature is not a number";
        // A name of 31900 characters in two rows; the chart is still drawn and its label is
        // checked below to be at most 60 characters.
        const QByteArray longRow = QByteArray(later).replace("Shed", longName);
        QTest::newRow("a very long name")
            << history::kHeader + '\n' + row + longRow + longRow << 0 << QString();
    }
    void chartOfAFaultyHistory()
    {
        QFETCH(QByteArray, history);
        QFETCH(int, status);
        QFETCH(QString, says);
        TempFolder f;
        f.write(QStringLiteral("h.csv"), history);
        QProcess p;
        // Runs "chart <history> -o <png>" as a separate process.
        p.start(pollProgram(),
                { QStringLiteral("chart"), f.path(QStringLiteral("h.csv")), QStringLiteral("-o"),
                  f.path(QStringLiteral("c.png")) });
        // Allows up to 30 seconds for the program to finish.
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        // Standard error must be empty exactly when no message is expected, and must hold the
        // expected one otherwise.
        QCOMPARE(err.isEmpty(), says.isEmpty());
        QVERIFY2(err.contains(says), qPrintable(err));
        // The PNG is written only on success.
        QCOMPARE(f.exists(QStringLiteral("c.png")), status == 0);

        // What was drawn: the whole rows, on a finite scale, under a legend label of sensible length.
        auto points = collect(history.left(1 << 20));
        const auto chart = historychart::build(points);
        // When the program failed with nothing to draw, build has no chart to check.
        if (status != 0 && points.sensors.empty())
            return;
        for (QAbstractSeries *s : chart->series()) {
            // Each label at most 60 characters, so the long name was shortened; each point's value
            // finite, so nan and inf were left out.
            QVERIFY(s->name().size() <= 60);
            for (const QPointF &p : static_cast<QXYSeries *>(s)->points())
                QVERIFY(std::isfinite(p.y()));
        }
        const auto *degrees = static_cast<QValueAxis *>(chart->axes(Qt::Vertical).at(0));
        QVERIFY(std::isfinite(degrees->min()) && std::isfinite(degrees->max()));
        // The scale must take in Shed's readings of 41 and 42.
        QVERIFY(degrees->min() <= 41 && degrees->max() >= 42);
    }

    // Rows --since leaves out are passed over as they are read: none of them is kept.
    // --units si draws °C: the points, the axis' range and its title; customary, as before, °F.
    void chartInTheOperatorsUnits_data()
    {
        QTest::addColumn<Units>("units");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("coldest");
        QTest::addColumn<double>("warmest");
        // si reads the celsius column (-20 and 100), customary the fahrenheit column (-4 and 212).
        QTest::newRow("si") << Units::Si << QStringLiteral("°C") << -20.0 << 100.0;
        QTest::newRow("customary") << Units::Customary << QStringLiteral("°F") << -4.0 << 212.0;
    }
    void chartInTheOperatorsUnits()
    {
        QFETCH(Units, units);
        QFETCH(QString, title);
        QFETCH(double, coldest);
        QFETCH(double, warmest);
        auto points = collect(history::kHeader
                                  + "\n2026-12-12T09:00:00+01:00,Shed,7,17,COM12,OK,-4,-20,ok\n"
                                    "2026-12-12T10:00:00+01:00,Shed,7,17,COM12,LOW,212,100,ok\n",
                              historypoints::kAll, units);
        QCOMPARE(points.coldest, coldest);
        QCOMPARE(points.warmest, warmest);
        // The second row is LOW and the warmest, so the sensor's first LOW marker lies at the
        // warmest value, in the chosen units.
        QCOMPARE(points.sensors.at(0).low.at(0).degrees, warmest);
        const auto chart = historychart::build(points);
        QVERIFY(chart);
        const auto *degrees = static_cast<QValueAxis *>(chart->axes(Qt::Vertical).at(0));
        QCOMPARE(degrees->titleText(), title);
        QVERIFY2(degrees->min() <= coldest && degrees->max() >= warmest,
                 qPrintable(QStringLiteral("%1..%2").arg(degrees->min()).arg(degrees->max())));
    }

    // Past the sensors drawn as series, the chart draws the lines itself: each at its readings' place, in
    // the colour Qt Charts gives a series in its place, across a gap in its readings, nothing before its
    // first reading, and the LOW readings marked over the lines; as a PNG and as an SVG.
    void linesOfManySensorsLieOnTheirReadings_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << QStringLiteral("png");
        QTest::newRow("svg") << QStringLiteral("svg");
    }
    void linesOfManySensorsLieOnTheirReadings()
    {
        QFETCH(QString, format);
        const int steady = int(historychart::kSeriesSensors); // S00 at 40 °F up to S49 at 89 °F
        QByteArray text = history::kHeader + '\n';
        // Every 5 minutes from 09:00 to 11:00, 25 times; static, so it is built once for both data
        // rows.
        static const QList<QByteArray> every5Minutes = [] {
            QList<QByteArray> out;
            for (int m = 0; m <= 120; m += 5)
                out.append(QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::OffsetFromUTC, 3600)
                               .addSecs(60LL * m)
                               .toString(Qt::ISODate)
                               .toLatin1());
            return out;
        }();
        // Each steady sensor reads 40 + s at each time; only S05's 10:00 reading is LOW.
        for (int s = 0; s < steady; ++s)
            for (const QByteArray &time : every5Minutes)
                text += sensorRows(s, { time.constData() }, 40 + s,
                                   s == 5 && time.contains("T10:00") ? "LOW" : "OK");
        // S50 reads 40.5 °F for five minutes, then nothing for 80 minutes, then 60.5 °F.
        text += sensorRows(steady, { "2026-12-13T09:30:00+01:00", "2026-12-13T09:35:00+01:00" }, 40.5);
        text += sensorRows(steady, { "2026-12-13T10:55:00+01:00", "2026-12-13T11:00:00+01:00" }, 60.5);
        auto points = collect(text);
        // One more sensor than kSeriesSensors, so the chart draws the lines itself instead of as
        // series.
        QCOMPARE(points.sensors.size(), size_t(steady) + 1);
        const auto chart = historychart::build(points);
        QVERIFY(chart);
        QVERIFY(chart->series().isEmpty()); // no series: the chart draws the lines
        QCOMPARE(chart->title(), QStringLiteral("Sensor temperatures: %1 sensors").arg(steady + 1));

        const QImage image = picture(*chart, format);
        QCOMPARE(image.size(), historychart::kSize);
        const PlotScale scale(*chart);
        // The colours Qt Charts would give series 0 to steady, which the drawn lines must match.
        const QList<QColor> colours = seriesColours(steady + 1);
        const auto pixel = [&](QPoint at) { return image.pixel(at); };
        for (int s = 0; s < steady; ++s) {
            // At 09:15 each steady sensor's line lies at 40 + s, one degree apart from its
            // neighbour.
            const QPoint on = scale.at("2026-12-13T09:15:00+01:00", 40 + s);
            QVERIFY2(isColour(pixel(on), colours[s]),
                     qPrintable(QStringLiteral("S%1 at %2,%3: %4, not %5")
                                    .arg(s)
                                    .arg(on.x())
                                    .arg(on.y())
                                    .arg(describe(pixel(on)), colours[s].name())));
            // Half a degree above: between two lines, where none lies (S50 has not started yet).
            const QPoint between = scale.at("2026-12-13T09:15:00+01:00", 40.5 + s);
            QVERIFY2(isNeutral(pixel(between)),
                     qPrintable(QStringLiteral("above S%1: %2").arg(s).arg(describe(pixel(between)))));
        }
        // Across its gap S50's line runs straight from its last reading before to its first after.
        const QPoint acrossTheGap = scale.at("2026-12-13T10:15:00+01:00", 50.5);
        QVERIFY2(isColour(pixel(acrossTheGap), colours[steady]), qPrintable(describe(pixel(acrossTheGap))));
        // 09:32:30 lies between S50's first two readings, both at 40.5.
        const QPoint beforeItsGap = scale.at("2026-12-13T09:32:30+01:00", 40.5);
        QVERIFY2(isColour(pixel(beforeItsGap), colours[steady]), qPrintable(describe(pixel(beforeItsGap))));
        // S05's LOW reading: the marker over its line, which runs on either side of it.
        const QPoint low = scale.at("2026-12-13T10:00:00+01:00", 45);
        // The LOW marker is drawn in (192, 0, 0), over S05's line at 45.
        QVERIFY2(isColour(pixel(low), QColor(192, 0, 0)), qPrintable(describe(pixel(low))));
        // Ten minutes later S05's line shows again in its own colour.
        QVERIFY(isColour(pixel(scale.at("2026-12-13T10:10:00+01:00", 45)), colours[5]));
    }

    // A history of one round: each sensor's lone reading is a dot the line's width where it was read,
    // in the middle of the time axis, and nothing on either side.
    void loneReadingsOfManySensorsShowAsDots_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << QStringLiteral("png");
        QTest::newRow("svg") << QStringLiteral("svg");
    }
    void loneReadingsOfManySensorsShowAsDots()
    {
        QFETCH(QString, format);
        // One more than kSeriesSensors, so the chart draws the readings itself.
        const int sensors = int(historychart::kSeriesSensors) + 1;
        QByteArray text = history::kHeader + '\n';
        for (int s = 0; s < sensors; ++s)
            text += sensorRows(s, { "2026-12-13T09:00:00+01:00" }, 40 + s);
        auto points = collect(text);
        const auto chart = historychart::build(points);
        QVERIFY(chart);
        const QImage image = picture(*chart, format);
        const PlotScale scale(*chart);
        const QList<QColor> colours = seriesColours(sensors);
        const QPoint middle = scale.at("2026-12-13T09:00:00+01:00", 40);
        // With every reading at one instant, the time axis is centred on it: 09:00 maps to the
        // plot area's centre.
        QCOMPARE(middle.x(), int(chart->plotArea().center().x()));
        for (int s = 0; s < sensors; ++s) {
            const QPoint at = scale.at("2026-12-13T09:00:00+01:00", 40 + s);
            QVERIFY2(isColour(image.pixel(at), colours[s]),
                     qPrintable(QStringLiteral("S%1: %2").arg(s).arg(describe(image.pixel(at)))));
            // Four pixels to each side must be background: each reading is a dot, not stretched
            // into a line.
            for (const int side : { -4, 4 })
                QVERIFY2(isNeutral(image.pixel(at + QPoint(side, 0))),
                         qPrintable(QStringLiteral("beside S%1: %2")
                                        .arg(s)
                                        .arg(describe(image.pixel(at + QPoint(side, 0))))));
        }
    }

    // A line laid a pixel column at a time: the pixels it covers whole, those it leaves alone, and those
    // at its edges it covers in part, in a 10 × 10 image.
    void lineSpansCoverTheirColumns_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QPoint>>("whole");
        QTest::addColumn<QList<QPoint>>("half");
        QTest::addColumn<QList<QPoint>>("untouched");
        QTest::newRow("level, on a pixel's edge")
            << QList<QPointF> { { 2, 5 }, { 7, 5 } }
            << QList<QPoint> { { 2, 4 }, { 2, 5 }, { 6, 4 }, { 6, 5 } } << QList<QPoint> {}
            << QList<QPoint> { { 1, 5 }, { 7, 5 }, { 4, 3 }, { 4, 6 } };
        QTest::newRow("level, through a pixel's middle")
            << QList<QPointF> { { 2, 5.5 }, { 7, 5.5 } } << QList<QPoint> { { 3, 5 } }
            << QList<QPoint> { { 3, 4 }, { 3, 6 } } << QList<QPoint> { { 3, 3 }, { 3, 7 } };
        QTest::newRow("steep, within one column")
            << QList<QPointF> { { 3.2, 1 }, { 3.8, 8 } } << QList<QPoint> { { 3, 0 }, { 3, 4 }, { 3, 8 } }
            << QList<QPoint> {} << QList<QPoint> { { 2, 4 }, { 4, 4 }, { 3, 9 } };
        QTest::newRow("many points in one column: from the lowest to the highest")
            << QList<QPointF> { { 4.1, 2 }, { 4.3, 8 }, { 4.5, 3 }, { 4.7, 6 } }
            << QList<QPoint> { { 4, 1 }, { 4, 5 }, { 4, 8 } } << QList<QPoint> {}
            << QList<QPoint> { { 4, 0 }, { 4, 9 }, { 3, 5 }, { 5, 5 } };
        QTest::newRow("a slope: each column from where it enters to where it leaves")
            << QList<QPointF> { { 0, 0 }, { 10, 10 } } << QList<QPoint> { { 5, 4 }, { 5, 5 }, { 5, 6 } }
            << QList<QPoint> {} << QList<QPoint> { { 5, 2 }, { 5, 8 }, { 2, 5 } };
        QTest::newRow("one point: a square the line's width")
            << QList<QPointF> { { 5, 5 } } << QList<QPoint> { { 4, 4 }, { 4, 5 }, { 5, 4 }, { 5, 5 } }
            << QList<QPoint> {} << QList<QPoint> { { 3, 5 }, { 6, 5 }, { 5, 3 }, { 5, 6 } };
        QTest::newRow("far beyond the edges: cut off")
            << QList<QPointF> { { -1e12, 5 }, { 1e12, 5 } } << QList<QPoint> { { 0, 4 }, { 9, 5 } }
            << QList<QPoint> {} << QList<QPoint> { { 0, 3 }, { 9, 6 } };
        QTest::newRow("wholly outside")
            << QList<QPointF> { { -50, 5 }, { -20, 7 }, { 2, -30 }, { 8, -40 } } << QList<QPoint> {}
            << QList<QPoint> {} << QList<QPoint> { { 0, 0 }, { 9, 9 }, { 5, 5 } };
        QTest::newRow("none") << QList<QPointF> {} << QList<QPoint> {} << QList<QPoint> {}
                              << QList<QPoint> { { 0, 0 }, { 5, 5 } };
    }
    void lineSpansCoverTheirColumns()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QPoint>, whole);
        QFETCH(QList<QPoint>, half);
        QFETCH(QList<QPoint>, untouched);
        // A 10 × 10 canvas with one red line; with width 2, a level line at y = 5 spans 4 to 6 and
        // covers rows 4 and 5 whole.
        linespans::Canvas canvas(QSize(10, 10));
        const QRgb red = qRgba(255, 0, 0, 255);
        canvas.draw({ { points.constData(), size_t(points.size()), red, 2 } });
        const QImage image = canvas.image();
        QCOMPARE(image.size(), QSize(10, 10));
        // Whole pixels must be exactly the opaque red given.
        for (const QPoint &p : whole)
            QVERIFY2(image.pixel(p) == red, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        // Half-covered pixels have alpha within 2 of 128, half of 255; e.g. a line at y = 5.5
        // spans 4.5 to 6.5, covering row 5 whole and rows 4 and 6 half.
        for (const QPoint &p : half)
            QVERIFY2(
                std::abs(qAlpha(image.pixel(p)) - 128) <= 2,
                qPrintable(
                    QStringLiteral("%1,%2: alpha %3").arg(p.x()).arg(p.y()).arg(qAlpha(image.pixel(p)))));
        // Untouched pixels stay fully transparent.
        for (const QPoint &p : untouched)
            QVERIFY2(qAlpha(image.pixel(p)) == 0, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    // Lines laid together, a strip of columns at a time: a long line keeps every column across the strips,
    // once, and where lines cross the later lies over the earlier, as a painter would lay them.
    void lineSpansAcrossStripsAndOverOneAnother()
    {
        const int width = 300;
        // 300 columns, so a line is laid across several strips of columns.
        linespans::Canvas canvas(QSize(width, 20));
        const QRgb red = qRgba(255, 0, 0, 255);
        const QRgb blue = qRgba(0, 0, 255, 255);
        // Half-transparent green, laid twice over a column would show darker than once.
        const QRgb green = qPremultiply(qRgba(0, 255, 0, 128));
        const QPointF redLine[] = { { 0, 2 }, { 150, 5 }, { 300, 14 } };
        const QPointF blueLine[] = { { 0, 14 }, { 300, 2 } };
        const QPointF greenLine[] = { { 0, 18 }, { 300, 18 } };
        canvas.draw({ { redLine, 3, red, 2 }, { blueLine, 2, blue, 2 }, { greenLine, 2, green, 2 } });
        const QImage image = canvas.image();
        // Red's y at the centre of a column: 2 to 5 over the first 150 columns, 5 to 14 over the
        // rest; column 0 gives 2 + 3 × 0.5 / 150 ≈ 2.01, row 2.
        const auto redAt = [](int column) {
            const qreal x = column + 0.5;
            return x < 150 ? 2 + 3 * x / 150 : 5 + 9 * (x - 150) / 150;
        };
        for (int column = 0; column < width; ++column) {
            const int onRed = int(std::floor(redAt(column)));
            // Blue falls from 14 at the left edge to 2 at the right, measured at the column's
            // centre.
            const int onBlue = int(std::floor(14 - 12 * (column + 0.5) / width));
            const QString where = QStringLiteral("column %1").arg(column);
            // Red is checked only where it lies more than 5 rows from blue, since near their
            // crossing blue covers it.
            if (std::abs(onRed - onBlue) > 5) {
                QVERIFY2(image.pixel(column, onRed) == red, qPrintable(where));
                // Three rows off the red line must be clear; rows outside 0 to 15 are passed over,
                // as the green line lies at 17 and 18.
                for (const int row : { onRed - 3, onRed + 3 })
                    QVERIFY2(row < 0 || row > 15 || qAlpha(image.pixel(column, row)) == 0, qPrintable(where));
            }
            QVERIFY2(image.pixel(column, onBlue) == blue, qPrintable(where)); // laid after red, over it
            // Green at y = 18 with width 2 covers rows 17 and 18 whole in every column.
            QVERIFY2(image.pixel(column, 17) == green && image.pixel(column, 18) == green, qPrintable(where));
        }
    }

    // Rounds need not list their sensors in the same order: each sensor keeps its own readings however
    // the rows come, a sensor missing from a round or first seen late, and the same name with another UID.
    void eachSensorKeepsItsReadingsWhateverTheRowsOrder()
    {
        // Each round lists sensor indexes in its row order: sensor 1 is missing from the fourth
        // round and sensor 4 first appears in the fifth.
        const QList<QList<int>> rounds
            = { { 0, 1, 2, 3 },    { 0, 1, 2, 3 },    { 3, 2, 1, 0 },   { 0, 2, 3 },
                { 0, 1, 4, 2, 3 }, { 1, 0, 2, 3, 4 }, { 0, 1, 2, 3, 4 } };
        const char *names[]
            = { "Shed", "Store", "Shed", "Pump", "Boiler" }; // 0 and 2: one name, UIDs 1 and 3
        QByteArray text = history::kHeader + '\n';
        // std::map keeps labels sorted, and the loop below walks it in that order, so collect's
        // sensors are expected in label order.
        std::map<QString, std::vector<double>> expected; // by label, in file order
        for (int r = 0; r < rounds.size(); ++r) {
            const QByteArray time = QDateTime(QDate(2026, 12, 13), QTime(9, r), Qt::OffsetFromUTC, 3600)
                                        .toString(Qt::ISODate)
                                        .toLatin1();
            for (const int s : rounds[r]) {
                // 10 × sensor + round makes each reading unique: sensor 3 in round 2 reads 32.
                const double degrees = 10 * s + r;
                text += time + ',' + names[s] + ',' + QByteArray::number(s + 1) + ",17,COM12,OK,"
                    + QByteArray::number(degrees) + ",0,ok\n";
                // The label is "name (uid)", so the two Shed sensors, UIDs 1 and 3, stay apart.
                expected[QStringLiteral("%1 (%2)").arg(QLatin1String(names[s])).arg(s + 1)].push_back(
                    degrees);
            }
        }
        const auto points = collect(text);
        QCOMPARE(points.sensors.size(), expected.size());
        auto want = expected.begin();
        for (const historypoints::Sensor &sensor : points.sensors) {
            QCOMPARE(sensor.label, want->first);
            std::vector<double> got;
            for (const historypoints::Point &p : sensor.points)
                got.push_back(p.degrees);
            QCOMPARE(got, want->second);
            ++want;
        }
    }

    void sinceLeavesOutRowsAsTheyAreRead()
    {
        QByteArray text = history::kHeader + '\n';
        // One reading a day at 09:00 through February 28, of 41 °F on day 1 up to 68 °F on day 28.
        for (int day = 1; day <= 28; ++day)
            text += QStringLiteral("2026-02-%1T09:00:00+01:00,Shed,7,17,COM12,OK,%2,5,ok\n")
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(40 + day)
                        .toUtf8();
        const auto points = collect(text, ms("2026-02-21T09:00:00+01:00"));
        QCOMPARE(points.sensors.size(), size_t(1));
        // Days 21 to 28 are kept, eight readings: a row at exactly `since` is kept.
        QCOMPARE(points.sensors[0].points.size(), size_t(8));
        // The coldest kept reading is day 21's, 40 + 21 = 61.
        QCOMPARE(points.coldest, 61.0);
        QCOMPARE(points.first, ms("2026-02-21T09:00:00+01:00"));
    }
};

// QTEST_MAIN provides main and runs each slot; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
