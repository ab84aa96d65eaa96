/*
 * Checks the program's shared helpers through Qt Test tables: reading the number at the start of a
 * text, rounding to 16-bit integers, writing single-precision values as text, the one-byte code
 * page, and splitting bytes into lines all at once, block by block, or under a length limit. Each
 * slot ending in _data fills rows that the slot of the same name fetches and compares, and
 * QTEST_GUILESS_MAIN runs the slots without a window.
 */
#include "common/codepage.h"
#include "common/numeric.h"
#include "common/textlines.h"

#include <QBuffer>
#include <QtTest>

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void leadingValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "125" << 125.0;
        QTest::newRow("leading zeros") << "007" << 7.0;
        QTest::newRow("blanks before") << "   42" << 42.0;
        QTest::newRow("digits then letters") << "12abc" << 12.0;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("plus sign") << "+8" << 8.0;
        QTest::newRow("fraction") << "2.5" << 2.5;
        QTest::newRow("point first") << "-.5" << -0.5;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("sign alone") << "-x" << 0.0;
        QTest::newRow("blank inside ends it") << "1 2" << 1.0;
        QTest::newRow("line feed first") << "\n1" << 0.0;
        // Values too small or too large for a double do not fail: 400 zeros after the point give
        // 0, and a 1 followed by 400 zeros gives infinity with the sign kept.
        QTest::newRow("below the double range: 0") << "0." + QString(400, '0') + "1" << 0.0;
        QTest::newRow("negative below the range: 0") << "-0." + QString(400, '0') + "1" << 0.0;
        // Leading zeros, however many, do not push the value out of range: 400 zeros then ".5"
        // still give 0.5.
        QTest::newRow("leading zeros, small") << QString(400, '0') + ".5" << 0.5;
        QTest::newRow("above the range: inf") << "1" + QString(400, '0') << qInf();
        QTest::newRow("negative above: -inf") << "-1" + QString(400, '0') << -qInf();
    }
    void leadingValue()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(numeric::leadingValue(text), value);
    }

    void toInt16_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected"); // 99999 = does not fit
        // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
        QTest::newRow("half down to even") << 2.5 << 2;
        QTest::newRow("half up to even") << 3.5 << 4;
        QTest::newRow("negative half") << -2.5 << -2;
        QTest::newRow("below half") << 2.49 << 2;
        QTest::newRow("top") << 32767.0 << 32767;
        // 32767.5 rounds to even 32768, one past the 16-bit top, so no value comes back even
        // though the input is below 32768.
        QTest::newRow("top rounds over") << 32767.5 << 99999;
        QTest::newRow("bottom") << -32768.0 << -32768;
        QTest::newRow("over") << 32768.0 << 99999;
        QTest::newRow("infinite") << qInf() << 99999;
    }
    void toInt16()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        const auto r = numeric::toInt16(value);
        // An empty result becomes 99999 so that both outcomes compare as plain ints against the
        // table.
        QCOMPARE(r ? int(*r) : 99999, expected);
    }

    void singleToText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        // Non-negative values start with a space where the sign would stand, there is no zero
        // before the point (0.5 gives " .5"), and from eight digits the form turns to an exponent
        // with seven significant digits: 12345678 gives " 1.234568E+07".
        QTest::newRow("zero") << 0.0f << " 0";
        QTest::newRow("whole") << 68.0f << " 68";
        QTest::newRow("fraction") << 68.99f << " 68.99";
        QTest::newRow("below one") << 0.5f << " .5";
        QTest::newRow("negative below one") << -0.5f << "-.5";
        QTest::newRow("negative") << -4.46f << "-4.46";
        QTest::newRow("seven digits") << 1234567.0f << " 1234567";
        QTest::newRow("eight digits") << 12345678.0f << " 1.234568E+07";
        QTest::newRow("999") << 999.0f << " 999";
    }
    void singleToText()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(numeric::singleToText(value), text);
    }

    void wholeInt16()
    {
        // Unlike leadingValue, the whole text must be the number: blanks around it are allowed,
        // but an empty text, trailing letters or 40000 (above 32767) give no value.
        QCOMPARE(numeric::wholeInt16(" 950 ").value_or(-1), 950);
        QCOMPARE(numeric::wholeInt16("-12").value_or(-1), -12);
        QVERIFY(!numeric::wholeInt16(""));
        QVERIFY(!numeric::wholeInt16("12a"));
        QVERIFY(!numeric::wholeInt16("40000"));
    }

    // Every byte decodes to one character and encodes back to itself.
    void codepageRoundTrip()
    {
        // All 256 byte values in order, so the round trip covers the whole code page.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = codepage::decode(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(codepage::encode(text), all);
        QCOMPARE(codepage::decode("\xe9\x80"), QStringLiteral("é€"));
        // Characters outside the code page become '?', here Ł and ź; the literal is split so that
        // "\xf3" and the following 'd' are not read as a single hex escape.
        QCOMPARE(codepage::encode(QStringLiteral("Łódź €")),
                 QByteArray("?\xf3"
                            "d? \x80"));
        // The emoji is two UTF-16 units but gives one '?', so encoding goes by character, not by
        // unit.
        QCOMPARE(codepage::encode(QStringLiteral("a😀b")), QByteArray("a?b"));
    }

    void crLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("empty") << QByteArray() << QByteArrayList {};
        QTest::newRow("crlf ended") << QByteArray("a\r\nb\r\n") << QByteArrayList { "a", "b" };
        QTest::newRow("last without end") << QByteArray("a\r\nb") << QByteArrayList { "a", "b" };
        QTest::newRow("cr only") << QByteArray("a\rb\r") << QByteArrayList { "a", "b" };
        QTest::newRow("lf alone ends a line") << QByteArray("a\nb\n") << QByteArrayList { "a", "b" };
        // The first CR ends "a" and the CR LF after it ends an empty line, giving three lines.
        QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArrayList { "a", "", "b" };
        // LF then CR are two line ends, not one pair, so an empty line sits between "a" and "b".
        QTest::newRow("lf cr") << QByteArray("a\n\rb") << QByteArrayList { "a", "", "b" };
        QTest::newRow("empty lines") << QByteArray("\r\n\r\nx") << QByteArrayList { "", "", "x" };
        QTest::newRow("long lines, mixed ends") << QByteArray("abcdefg\r\nhij\rklmnop\n\r\nq")
                                                << QByteArrayList { "abcdefg", "hij", "klmnop", "", "q" };
    }
    void crLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArrayList, lines);
        QCOMPARE(splitLines(data), lines);
        // Read a block at a time, with the line ends falling on the blocks' edges, the same lines come.
        for (int pad : { 0, 1, 65535, 65536 }) {
            QByteArray padded = QByteArray(pad, 'p') + data;
            QBuffer device(&padded);
            device.open(QIODevice::ReadOnly);
            LineReader reader(device);
            QByteArrayList read;
            for (QByteArray line; reader.next(line);)
                read << line;
            QByteArrayList expected = splitLines(padded);
            QCOMPARE(read, expected);
            QVERIFY(!reader.failed());
        }
        // Read into one small block used again, every line end on every edge of it.
        for (int block : { 1, 2, 3, 5, 64 }) {
            QByteArray copy = data;
            QBuffer device(&copy);
            device.open(QIODevice::ReadOnly);
            QByteArrayList read;
            // The lambda returns true for every line, so reading runs to the end, and the whole
            // call must report success; the last argument is the block size.
            QVERIFY(forEachLineOf(
                device,
                [&](QByteArrayView line) {
                    read << line.toByteArray();
                    return true;
                },
                block));
            QCOMPARE(read, lines);
        }
    }

    // A line longer than the reader allows stops it, with no more memory than that line.
    void longLine()
    {
        // The first line fits the 1000-byte limit given below; the second, 300000 bytes, does not,
        // so next() stops on it and failed() tells this apart from a plain end of data.
        QByteArray data = "1\t2\r\n" + QByteArray(300000, '9') + "\r\n";
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        LineReader reader(device, 1000);
        QByteArray line;
        QVERIFY(reader.next(line));
        QVERIFY(!reader.next(line));
        QVERIFY(reader.failed());
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
