#include "history.h"
#include "pollarguments.h"
#include "tempfolder.h"

#include <QBuffer>
#include <QtTest>

namespace {

const QDateTime kTime(QDate(2026, 12, 13), QTime(9, 30), Qt::OffsetFromUTC, 3600);

Reading reading(const QString &name, const QString &uid, const QString &nid)
{
    return { kTime, name, uid, nid, 12, QStringLiteral("OK"), QStringLiteral("10.4"), QStringLiteral("-11.9"),
             outcomes::kOk, {} };
}

std::vector<history::Row> parse(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return history::parse(buffer);
}

// A file that gives `good` and then fails before its end, as a disk with a bad block does.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(QByteArray good) : m_good(std::move(good)) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return m_good.size() + 4096; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (m_at >= m_good.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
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

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    // What a spreadsheet would run as a formula is written so that it stays text, and reads back as it was.
    void formulaLikeTextStaysText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field"); // as written in the name's column
        QTest::newRow("plain") << "Cold Store" << QByteArray("Cold Store");
        QTest::newRow("equals") << "=HYPERLINK(\"http://x\",\"y\")"
                                << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
        QTest::newRow("plus") << "+49 30 1234" << QByteArray("'+49 30 1234");
        QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
        QTest::newRow("at") << "@SUM(A1:A9)" << QByteArray("'@SUM(A1:A9)");
        QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
        QTest::newRow("apostrophe of its own") << "'Old' store" << QByteArray("''Old' store");
        QTest::newRow("formula with a comma") << "=1,2" << QByteArray("\"'=1,2\"");
        QTest::newRow("inside, not first") << "Store =1" << QByteArray("Store =1");
        QTest::newRow("not ASCII") << "Kühlhaus −5" << QByteArray("Kühlhaus −5");
    }
    void formulaLikeTextStaysText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        const QByteArray row = history::row(reading(text, text, text));
        QCOMPARE(row, "2026-12-13T09:30:00+01:00," + field + ',' + field + ',' + field + ",COM12,OK,10.4,-11.9,ok\n");
        const auto rows = parse(row);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].name, text);
        QCOMPARE(rows[0].uid, text);
        QCOMPARE(rows[0].fahrenheit, 10.4);
    }

    void numbersStayNumbers()
    {
        // A negative °C and °F are numbers, not formulas: no guard in front of them.
        Reading r = reading(QStringLiteral("Freezer"), QStringLiteral("7"), QStringLiteral("17"));
        r.fahrenheit = QStringLiteral("-4.2");
        r.celsius = QStringLiteral("-20.1");
        QCOMPARE(history::row(r), QByteArray("2026-12-13T09:30:00+01:00,Freezer,7,17,COM12,OK,-4.2,-20.1,ok\n"));
        QCOMPARE(parse(history::row(r)).at(0).fahrenheit, -4.2);
    }

    void lineEndsInANameBecomeSpaces()
    {
        // A line end cannot stay inside a row; the name stays text all the same.
        const QByteArray row = history::row(reading(QStringLiteral("\r=1"), QStringLiteral("7"), QStringLiteral("17")));
        QVERIFY2(row.contains(",\"' =1\",7,"), row.constData());
        QCOMPARE(parse(row).at(0).name, QStringLiteral(" =1"));
    }

    void byteOrderMarkOnANewFileOnly()
    {
        TempFolder f;
        QString why;
        {
            history::Writer w;
            QVERIFY2(w.open(f.path(QStringLiteral("bom.csv")), &why, true), qPrintable(why));
            QVERIFY(w.append(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")), &why));
        }
        {
            // An existing history is only appended to, whatever is asked.
            history::Writer w;
            QVERIFY(w.open(f.path(QStringLiteral("bom.csv")), &why, true));
            QVERIFY(w.append(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")), &why));
        }
        const QByteArray row = history::row(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")));
        QCOMPARE(f.read(QStringLiteral("bom.csv")), "\xEF\xBB\xBF" + history::kHeader + '\n' + row + row);
        {
            history::Writer w;
            QVERIFY(w.open(f.path(QStringLiteral("plain.csv")), &why));
        }
        QCOMPARE(f.read(QStringLiteral("plain.csv")), history::kHeader + '\n');

        std::vector<history::Row> rows;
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
        const auto command = pollarguments::parse(arguments, f.dir.path());
        QVERIFY(std::holds_alternative<PollSettings>(command));
        QCOMPARE(std::get<PollSettings>(command).byteOrderMark, bom);
    }

    // The writer's own times are read without QDateTime; whatever they read must be what QDateTime reads.
    void timesReadAsQDateTimeReadsThem_data()
    {
        QTest::addColumn<QString>("time");
        for (const char *t : { "2026-12-13T09:30:00+01:00", "2026-12-13T09:30:00-08:00", "2026-07-01T23:59:59+05:45",
                               "1969-12-31T23:59:59+00:00", "1000-01-01T00:00:00+14:00", "9999-12-31T23:59:59-12:00",
                               "2024-02-29T12:00:00+01:00", "2023-02-29T12:00:00+01:00", "2100-02-29T12:00:00+01:00",
                               "2000-02-29T12:00:00+01:00", "2026-04-31T12:00:00+01:00", "2026-13-01T12:00:00+01:00",
                               "2026-12-13T24:00:00+01:00", "2026-12-13T23:60:00+01:00", "2026-12-13T23:59:60+01:00",
                               "2026-12-13T09:30:00+15:00", "2026-12-13T09:30:00+01:60", "2026-12-13T09:30:00Z",
                               "2026-12-13T09:30:00.250+01:00", "2026-12-13 09:30:00+01:00", "2026-12-13T09:30:00",
                               "0999-12-31T23:59:59+01:00", "2026-1a-13T09:30:00+01:00", "2026-12-13T09:30:00+0100" })
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void timesReadAsQDateTimeReadsThem()
    {
        QFETCH(QString, time);
        const QDateTime expected = QDateTime::fromString(time, Qt::ISODate);
        const auto rows = parse(time.toUtf8() + ",Shed,7,17,COM12,OK,40,4.4,ok\n");
        QCOMPARE(rows.size(), size_t(expected.isValid() ? 1 : 0));
        if (expected.isValid()) {
            QCOMPARE(rows[0].time.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
            QCOMPARE(rows[0].time.offsetFromUtc(), expected.offsetFromUtc());
        }
    }

    // A history that cannot be read to its end says why, and where.
    void unreadableHistoryIsAnError()
    {
        const QByteArray row = history::row(reading(QStringLiteral("Shed"), QStringLiteral("7"), QStringLiteral("17")));
        TempFolder f;
        f.write(QStringLiteral("long.csv"), history::kHeader + '\n' + row + QByteArray(2 << 20, 'x') + '\n' + row);
        std::vector<history::Row> rows;
        QString why;
        QVERIFY(!history::read(f.path(QStringLiteral("long.csv")), rows, &why));
        QCOMPARE(why, QStringLiteral("line 3 is longer than 1048576 bytes: the history cannot be read past it"));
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
        QVERIFY2(history::read(f.path(QStringLiteral("cut.csv")), rows, &why), qPrintable(why));
        QCOMPARE(rows.size(), size_t(1));
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
