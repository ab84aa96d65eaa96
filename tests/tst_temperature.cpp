/*
 * Tests for the temperature table and reading display. LoadTemperatureTable() reads
 * temptransfer.txt from the test folder into globals::TempTable, and the tests check when the
 * previous table survives a failure. convertMillivolts interpolates a reading between table rows
 * into Celsius and Fahrenheit. fahrenheitCaption and fahrenheitColour give the label's text and
 * colour. ShowTemperatureReading goes from reply text to the label and the shared globals.
 */
#include "common/labelcolour.h"
#include "sensors/temperaturelabel.h"
#include "sensors/temperaturetable.h"
#include "testfolder.h"

#include <QLabel>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Three header lines, which the loader reads as a header; the "three lines" row shows a header
// with no rows does not load.
const QByteArray kHeader = "Kelvarn\r\nmV\tC\theader with tabs\r\n---\r\n";
const QColor kRed(255, 0, 0), kGreen(0, 128, 0), kBlue(0, 0, 192);

// Builds a table already marked as existing, without going through a file.
TempTable table(std::initializer_list<TempPoint> rows)
{
    TempTable t;
    t.exists = true;
    t.rows = rows;
    return t;
}
} // namespace

class TestTemperature : public QObject {
    Q_OBJECT
private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("file"); // "-" = no file
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QList<int>>("rows"); // millivolts, celsius pairs; empty = table as it was
        // For these three rows the load fails before any row is stored, so the table set up in
        // load() stays.
        QTest::newRow("no file") << QByteArray("-") << false << QList<int> {};
        QTest::newRow("empty file") << QByteArray() << false << QList<int> {};
        QTest::newRow("three lines") << kHeader << false << QList<int> {};
        QTest::newRow("four lines: one row") << kHeader + "950\t19" << true << QList<int> { 950, 19 };
        QTest::newRow("ends with a line end") << kHeader + "950\t19\r\n900\t20\r\n"
                                              << true << QList<int> { 950, 19, 900, 20 };
        QTest::newRow("blanks around numbers") << kHeader + " 950 \t -3 " << true << QList<int> { 950, -3 };
        // This file has two data lines, so two rows. The empty second line fails and is left as
        // 0,0 after the good first row: a late failure replaces the old table.
        QTest::newRow("empty line after the rows") << kHeader + "950\t19\r\n\r\n"
                                                   << false << QList<int> { 950, 19, 0, 0 };
        // Three data lines give three rows. Parsing stops at the missing tab on the second, so it
        // and the third stay zeroed.
        QTest::newRow("no tab") << kHeader + "950\t19\r\n900 20\r\n850\t21" << false
                                << QList<int> { 950, 19, 0, 0, 0, 0 };
        QTest::newRow("not a number") << kHeader + "abc\t19" << false << QList<int> { 0, 0 };
        QTest::newRow("empty field") << kHeader + "950\t" << false << QList<int> { 0, 0 };
        // 40000 exceeds the signed 16-bit maximum of 32767.
        QTest::newRow("beyond 16 bits") << kHeader + "40000\t19" << false << QList<int> { 0, 0 };
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, loaded);
        QFETCH(QList<int>, rows);
        TestFolder folder;
        globals::TempTable = table({ { 1, 1 } }); // what a failed early load must leave alone
        if (file != "-")
            folder.write("temptransfer.txt", file);
        QCOMPARE(LoadTemperatureTable(), loaded);
        QList<int> got;
        for (const TempPoint &p : globals::TempTable.rows)
            got << p.millivolts << p.celsius;
        const QList<int> unchanged { 1, 1 };
        // Rows given as empty mean the table must still be the single {1, 1} row set up above.
        QCOMPARE(got, rows.isEmpty() ? unchanged : rows);
    }

    void tooManyLines()
    {
        TestFolder folder;
        // 3 header lines plus 32765 rows is 32768 lines, one too many; 32764 rows make 32767
        // lines, which loads.
        folder.write("temptransfer.txt", kHeader + QByteArray("900\t20\r\n").repeated(32765));
        QVERIFY(!LoadTemperatureTable());
        folder.write("temptransfer.txt", kHeader + QByteArray("900\t20\r\n").repeated(32764));
        QVERIFY(LoadTemperatureTable());
    }

    // The reader stops at the first line past the limit: here a stream that never ends would keep a
    // reader of the whole file waiting for ever.
    void stopsAtTheLineLimit()
    {
        TestFolder folder;
        // Once the reader closes the pipe, a write fails with EPIPE instead of the signal killing
        // the test, and the writer loop breaks.
        std::signal(SIGPIPE, SIG_IGN);
        const QByteArray fifo = folder.path("temptransfer.txt").toLocal8Bit();
        // A FIFO under the table file's name makes the loader read a stream with no size known in
        // advance.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        std::atomic<bool> loaded { false };
        std::thread writer([&] {
            // open blocks until the loader opens the other end. Non-blocking writes then let the
            // loop notice loaded instead of sticking on a full pipe.
            const int fd = ::open(fifo.constData(), O_WRONLY);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            // 80000 rows is far past the 32767-line limit.
            const QByteArray lines = kHeader + QByteArray("900\t20\r\n").repeated(80000);
            for (qsizetype at = 0; at < lines.size() && !loaded;) {
                const ssize_t n = ::write(fd, lines.constData() + at, lines.size() - at);
                if (n > 0)
                    at += n;
                else if (errno == EAGAIN)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                else
                    break;
            }
            while (!loaded) // the stream stays open until the reader is done
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(fd);
        });
        globals::TempTable = table({ { 1, 1 } });
        const bool ok = LoadTemperatureTable();
        // Set only after the loader returns, so the writer keeps the stream open the whole time,
        // then closes it.
        loaded = true;
        writer.join();
        QVERIFY(!ok);
        QCOMPARE(globals::TempTable.size(), 1); // left as it was
    }

    void convert_data()
    {
        QTest::addColumn<double>("millivolts");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<float>("celsius"); // 999 = no row; -1 = not scanned
        QTest::addColumn<float>("fahrenheit");
        const QColor grey(128, 128, 128);
        // A raw count out of 4095 maps onto 2500 mV. Count 163 (about 99.5 mV) counts as low: not
        // scanned, and "999" has no leading blank. Count 164 is scanned but falls outside the
        // table.
        QTest::newRow("raw 163 is low") << 163 * 2500.0 / 4095 << "999" << grey << -1.f << -1.f;
        QTest::newRow("raw 164 scans") << 164 * 2500.0 / 4095 << " 999" << grey << 999.f << 999.f;
        // 875 mV lies halfway between 900 mV (20 C) and 850 mV (21 C), giving 20.5 C, and 20.5 ×
        // 9/5 + 32 = 68.9 F.
        QTest::newRow("between rows") << 875.0 << " 68.9" << kGreen << 20.5f << 68.9f;
        QTest::newRow("on a row") << 900.0 << " 68" << kGreen << 20.f << 68.f;
        // Exactly matching the first row still counts as out of range, as do readings above it and
        // below the last row.
        QTest::newRow("at the first row") << 950.0 << " 999" << grey << 999.f << 999.f;
        QTest::newRow("above the first row") << 2000.0 << " 999" << grey << 999.f << 999.f;
        QTest::newRow("below the last row") << 820.0 << " 999" << grey << 999.f << 999.f;
    }
    void convert()
    {
        QFETCH(double, millivolts);
        QFETCH(QString, caption);
        QFETCH(QColor, colour);
        QFETCH(float, celsius);
        QFETCH(float, fahrenheit);
        const TemperatureDisplay d
            = convertMillivolts(millivolts, table({ { 950, 19 }, { 900, 20 }, { 850, 21 } }), true);
        QCOMPARE(d.caption, caption);
        QCOMPARE(shadeColour(d.shade), colour);
        QCOMPARE(d.scanned, celsius != -1.f);
        if (d.scanned) {
            QCOMPARE(d.celsius, celsius);
            QCOMPARE(d.fahrenheit, fahrenheit);
        }
    }

    void captionAndColour_data()
    {
        QTest::addColumn<float>("fahrenheit");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("colour");
        // Captions truncate rather than round (68.99 becomes 68.9), give a leading blank unless
        // negative, drop ".0" on whole numbers, and omit the zero before the point (-0.5 becomes
        // "-.5"). From 90 up is red, below 41 is blue, and between is green.
        QTest::newRow("68.99") << 68.99f << " 68.9" << kGreen;
        QTest::newRow("89.99") << 89.99f << " 89.9" << kGreen;
        QTest::newRow("90.0") << 90.0f << " 90" << kRed;
        QTest::newRow("40.9") << 40.9f << " 40.9" << kBlue;
        QTest::newRow("41.0") << 41.0f << " 41" << kGreen;
        QTest::newRow("-4.46") << -4.46f << "-4.4" << kBlue;
        QTest::newRow("-0.5") << -0.5f << "-.5" << kBlue;
    }
    void captionAndColour()
    {
        QFETCH(float, fahrenheit);
        QFETCH(QString, caption);
        QFETCH(QColor, colour);
        QCOMPARE(fahrenheitCaption(fahrenheit), caption);
        QCOMPARE(fahrenheitColour(fahrenheit), colour);
    }

    // The label and the shared values, from the text of a reply.
    void showReading()
    {
        TestFolder folder;
        globals::TempTable = table({ { 950, 19 }, { 900, 20 }, { 850, 21 } });
        globals::TempTableLoaded = true;
        QLabel label;
        // The reply is a raw count: 875 × 4095 / 2500 = 1433.25, which converts back to 875 mV and
        // 68.9 F. A good reading returns false.
        QVERIFY(!ShowTemperatureReading(QString::number(875 * 4095 / 2500.0, 'f', 6), &label));
        QCOMPARE(label.text(), QStringLiteral(" 68.9"));
        QCOMPARE(textColour(&label), kGreen);
        QCOMPARE(globals::TempFahrenheit, 68.9f);

        // Low readings and text that is no number show 999 without a blank and keep the last values.
        QVERIFY(ShowTemperatureReading(QStringLiteral("abc"), &label));
        QCOMPARE(label.text(), QStringLiteral("999"));
        QCOMPARE(textColour(&label), QColor(128, 128, 128));
        QCOMPARE(globals::TempFahrenheit, 68.9f);

        // Without a loaded table every reading is out of range.
        globals::TempTableLoaded = false;
        // Without a loaded table, "1433" (about 875 mV) shows " 999" with the blank, overwrites
        // TempCelsius with 999, and returns false, unlike a low reading.
        QVERIFY(!ShowTemperatureReading(QStringLiteral("1433"), &label));
        QCOMPARE(label.text(), QStringLiteral(" 999"));
        QCOMPARE(globals::TempCelsius, 999.f);
    }

    // The sample table shipped for the demo loads and reads sensibly.
    void sampleTable()
    {
        // loadTransferTable takes the path and target table directly, here filling the shared
        // table from the shipped sample.
        QVERIFY(loadTransferTable(QStringLiteral(KELVARN_SOURCE_DIR "/data/temptransfer.txt"),
                                  globals::TempTable));
        // Raw count 2231 is about 1362 mV, which the sample table must place between 20.5 and 21.5
        // C.
        const TemperatureDisplay d = convertMillivolts(2231 * 2500.0 / 4095, globals::TempTable, true);
        QVERIFY2(d.celsius > 20.5f && d.celsius < 21.5f, qPrintable(QString::number(d.celsius)));
    }
};

// QTEST_MAIN supplies main(), and the moc include is required because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestTemperature)
#include "tst_temperature.moc"
