// The serial port itself over pseudo-terminals: a receive path that stays bounded, closing with output held
// back, a line that goes away, ports held by others; and the plain pieces behind them.
#include "ptypeer.h"
#include "serial/inbox.h"
#include "serial/paritymarks.h"
#include "serial/porterrors.h"
#include "serial/qtserialport.h"
#include "tempfolder.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Bytes whose place in a flood can be told from their value.
QByteArray flood(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i / 7) % 26);
    return bytes;
}

// Waits until the program has read all the line carried: the count the line reports can be 0 for a
// moment while more is on its way through the kernel.
void settle(const PtyPeer &peer)
{
    for (int quiet = 0; quiet < 3;) {
        QTest::qWait(10);
        quiet = peer.unread() == 0 ? quiet + 1 : 0;
    }
}

QString platformText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A port open on COM1 of the folder, with the events it raises counted.
struct OpenPort {
    OpenPort(qint16 rThreshold, qint16 inBufferSize)
    {
        port.setRThreshold(rThreshold);
        port.setInBufferSize(inBufferSize);
        QObject::connect(&port, &SerialPort::OnComm, [this] { events << port.CommEvent(); });
        port.setPortOpen(true);
    }
    QtSerialPort port;
    QList<int> events;
};

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    // The inbox keeps what came first, drops what comes while it is full, and reports an overflow once
    // until the reader has emptied it. Each step: bytes arriving (+n) or taken (-n, 0 for all); then the
    // inbox's size and whether a new overflow began.
    void inbox_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<bool>>("overflows");
        QTest::newRow("fills exactly")
            << QList<int> { 6, 4 } << QList<int> { 6, 10 } << QList<bool> { false, false };
        QTest::newRow("one over") << QList<int> { 6, 5 } << QList<int> { 6, 10 }
                                  << QList<bool> { false, true };
        QTest::newRow("still full: no second report")
            << QList<int> { 12, 3, 1 } << QList<int> { 10, 10, 10 } << QList<bool> { true, false, false };
        QTest::newRow("read from, not emptied: still the same overflow")
            << QList<int> { 12, -4, 6 } << QList<int> { 10, 6, 10 } << QList<bool> { true, false, false };
        QTest::newRow("emptied, then full again: a new report")
            << QList<int> { 12, 0, 11 } << QList<int> { 10, 0, 10 } << QList<bool> { true, false, true };
        QTest::newRow("taken in small pieces, room reused")
            << QList<int> { 10, -3, -3, 5, -9 } << QList<int> { 10, 7, 4, 9, 0 }
            << QList<bool> { false, false, false, false, false };
    }
    void inbox()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<bool>, overflows);
        Inbox box(10);
        QByteArray expected; // what a reader should get, in order
        const QByteArray all = flood(100);
        qsizetype next = 0;
        for (int i = 0; i < steps.size(); ++i) {
            bool began = false;
            if (steps[i] > 0) {
                const Inbox::Added added = box.append(all.constData() + next, steps[i]);
                expected += all.mid(next, added.kept);
                next += steps[i];
                began = added.overflowBegan;
            } else {
                const QByteArray got = box.take(-steps[i]);
                QCOMPARE(got, expected.left(got.size()));
                expected.remove(0, got.size());
            }
            QCOMPARE(box.size(), qsizetype(sizes[i]));
            QCOMPARE(began, overflows[i]);
        }
        QCOMPARE(box.take(), expected);
    }

    // Bytes the line discipline marked as received in error become the replacement; a real \377 comes
    // doubled. Markers may be split between reads.
    void parityMarks_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray q("?");
        QTest::newRow("nothing marked") << QByteArrayList { "abc" } << q << QByteArray("abc");
        QTest::newRow("a byte in error")
            << QByteArrayList { QByteArray("a\377\0xb", 5) } << q << QByteArray("a?b");
        QTest::newRow("a real 377") << QByteArrayList { "a\377\377b" } << q << QByteArray("a\377b");
        QTest::newRow("two in a row")
            << QByteArrayList { QByteArray("\377\0x\377\0y", 6) } << q << QByteArray("??");
        QTest::newRow("a NUL in error (or a break)")
            << QByteArrayList { QByteArray("\377\0\0", 3) } << q << QByteArray("?");
        QTest::newRow("a 377 in error")
            << QByteArrayList { QByteArray("\377\0\377", 3) } << q << QByteArray("?");
        QTest::newRow("split after 377")
            << QByteArrayList { "a\377", QByteArray("\0xb", 3) } << q << QByteArray("a?b");
        QTest::newRow("split after 377 NUL")
            << QByteArrayList { QByteArray("a\377\0", 3), "xb" } << q << QByteArray("a?b");
        QTest::newRow("doubled 377 split")
            << QByteArrayList { "a\377", "\377b" } << q << QByteArray("a\377b");
        QTest::newRow("a marker alone in each read")
            << QByteArrayList { "\377", QByteArray("\0", 1), "x" } << q << QByteArray("?");
        QTest::newRow("no replacement keeps the byte")
            << QByteArrayList { QByteArray("a\377\0xb", 5) } << QByteArray() << QByteArray("axb");
        QTest::newRow("NUL unmarked stays")
            << QByteArrayList { QByteArray("a\0b", 3) } << q << QByteArray("a\0b", 3);
        QTest::newRow("377 before another byte is kept")
            << QByteArrayList { "a\377b" } << q << QByteArray("a\377b");
    }
    void parityMarks()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, expected);
        ParityMarks marks;
        marks.setReplacement(replacement);
        QByteArray got;
        for (const QByteArray &r : reads)
            got += marks.feed(r);
        QCOMPARE(got, expected);
    }

    // A flood nobody reads (RThreshold 0): the port keeps the first InBufferSize bytes, drops the rest and
    // says so once; once emptied, the next overflow is reported again. Only new bytes are looked at for
    // the end-of-file character.
    void floodAtThresholdZero()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        OpenPort p(0, 4096);
        const QByteArray bytes = flood(200000);
        peer.writeAll(bytes);
        settle(peer);
        QCOMPARE(p.events, QList<int> { SerialPort::ErRxOver });
        QCOMPARE(p.port.Input(), bytes.left(4096));
        QCOMPARE(p.port.Input(), QByteArray());

        peer.writeAll(bytes.left(5000));
        settle(peer);
        QCOMPARE(p.events, (QList<int> { SerialPort::ErRxOver, SerialPort::ErRxOver }));
        QCOMPARE(p.port.Input(), bytes.left(4096));

        // The end-of-file character raises its event once, however often the bytes around it are looked at.
        p.events.clear();
        peer.write("ab\x1a");
        QTRY_COMPARE(p.events, QList<int> { SerialPort::EvEOF });
        QByteArray got;
        QTRY_COMPARE((got += p.port.Input()), QByteArray("ab\x1a"));
        peer.write("cd");
        QTRY_COMPARE((got += p.port.Input()),
                     QByteArray("ab\x1a"
                                "cd"));
        QCOMPARE(p.events, QList<int> { SerialPort::EvEOF });
    }

    // An OnComm handler that holds a box open (an event loop that does not read) while a flood comes:
    // the port keeps reading the line, holds no more than its inbox, and once the handler has returned
    // reports the overflow once and the data that was kept.
    void floodWhileHandlerHoldsABox()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        port.setRThreshold(1);
        port.setInBufferSize(8192);
        QList<int> events;
        QByteArray got;
        const QByteArray bytes = flood(300000);
        connect(&port, &SerialPort::OnComm, this, [&] {
            events << port.CommEvent();
            if (port.CommEvent() != SerialPort::EvReceive)
                return;
            if (events.size() == 1) {
                QVERIFY(peer.writeAll(bytes, 10000)); // waits in an event loop whenever the line is full
                settle(peer);
            }
            got += port.Input();
        });
        port.setPortOpen(true);
        peer.write("x");
        QTRY_COMPARE(events.count(SerialPort::ErRxOver), 1);
        QTRY_COMPARE(got.size(), 8192);
        QCOMPARE(got, "x" + bytes.left(8191));
        QTest::qWait(50);
        QCOMPARE(events.count(SerialPort::ErRxOver), 1);
        QCOMPARE(events.count(SerialPort::EvReceive), 2);
    }

    // With no parity there is nothing the line marks: bytes that look like a marker pass unchanged.
    void noParityNoMarks()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        OpenPort p(1, 4096);
        QCOMPARE(p.port.ParityReplace(), QStringLiteral("?"));
        const QByteArray marked("a\377\0xb\377\377", 7);
        peer.write(marked);
        QByteArray got;
        QTRY_COMPARE((got += p.port.Input()), marked);
    }

    void inBufferSizeIsSetWhileClosed()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        QCOMPARE(port.InBufferSize(), SerialPort::kDefaultInBufferSize);
        QVERIFY_THROWS_EXCEPTION(SerialError, port.setInBufferSize(0));
        port.setInBufferSize(100);
        port.setPortOpen(true);
        QVERIFY_THROWS_EXCEPTION(SerialError, port.setInBufferSize(200));
        QCOMPARE(port.InBufferSize(), qint16(100));
    }

    // Output the line holds back (the far end does not read) is discarded at close rather than left for
    // the line: on a serial port the kernel would otherwise hold the close until it had gone out.
    void closeDiscardsHeldBackOutput()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        port.setPortOpen(true);
        const qsizetype size = 30000; // more than the line holds, and within what OutBufferCount can count
        port.Output(flood(size));
        QTest::qWait(20);
        const qsizetype inProgram = port.OutBufferCount();
        QVERIFY(inProgram > 0 && inProgram < size);
        port.setPortOpen(false);
        const qsizetype leftProgram = size - inProgram; // what the line had taken before the close
        const qsizetype arrived = peer.read().size();
        QVERIFY2(arrived < leftProgram, qPrintable(QStringLiteral("%1 of %2").arg(arrived).arg(leftProgram)));
    }

    // The line goes away while Output hands it bytes: the loss is told once, by portLost with what
    // happened, and the call that met it does not fail on top of that.
    void lossInsideOutputToldOnce()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        QStringList told;
        connect(&port, &SerialPort::portLost, this, [&](const QString &text) { told << text; });
        port.setPortOpen(true);
        peer.hangUp();
        QStringList failures;
        // A sender that stops at the first report, as a transmission does.
        for (int i = 0; i < 3 && told.isEmpty() && failures.isEmpty(); ++i) {
            try {
                port.Output(flood(4096));
            } catch (const SerialError &e) {
                failures << QString::fromUtf8(e.what());
            }
        }
        QCOMPARE(failures, QStringList {});
        QCOMPARE(told, QStringList { platformText(ENODEV) });
        QTest::qWait(50);
        QCOMPARE(told.size(), 1);
        QVERIFY(!port.PortOpen());
        QVERIFY_THROWS_EXCEPTION(SerialError, port.Output("x")); // told: from now on a closed port
    }

    // A line that goes away while open is reported as the device gone, whatever the last call left.
    void unpluggedIsNoSuchDevice()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        OpenPort p(1, 4096);
        QStringList told;
        connect(&p.port, &SerialPort::portLost, this, [&](const QString &text) { told << text; });
        QVERIFY_THROWS_EXCEPTION(SerialError, p.port.CDHolding()); // leaves "Inappropriate ioctl" behind
        peer.write("ab");
        QByteArray got;
        QTRY_COMPARE((got += p.port.Input()), QByteArray("ab"));
        peer.hangUp();
        QTRY_COMPARE(told, QStringList { platformText(ENODEV) });
        QVERIFY(!p.port.PortOpen());
    }

    // A port this program already holds is in use, and says by whom.
    void heldPortIsBusy()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort holder;
        holder.setPortOpen(true);
        QtSerialPort port;
        try {
            port.setPortOpen(true);
            QFAIL("opened a port another holds");
        } catch (const SerialError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("COM1 in use by %1 (PID %2)")
                         .arg(QCoreApplication::applicationName())
                         .arg(QCoreApplication::applicationPid()));
            QVERIFY(e.inUse());
        }
        holder.setPortOpen(false);
        port.setPortOpen(true); // free again
    }

    // A lock that cannot be taken while no one is known to hold the device (here a lock file nobody
    // alive backs; the same as no lock folder being writable) is not "in use": its own text is shown.
    void lockWithoutHolderIsNotInUse()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        const QString lockFolder = QStringLiteral("/run/lock");
        const QStringList before = QDir(lockFolder).entryList({ QStringLiteral("LCK..*") }, QDir::Files);
        QString lockName;
        {
            QtSerialPort port;
            port.setPortOpen(true);
            const QStringList during = QDir(lockFolder).entryList({ QStringLiteral("LCK..*") }, QDir::Files);
            for (const QString &name : during)
                if (!before.contains(name))
                    lockName = name;
        }
        if (lockName.isEmpty())
            QSKIP("QSerialPort keeps its lock files elsewhere here");
        QFile lock(QDir(lockFolder).filePath(lockName));
        QVERIFY(lock.open(QIODevice::WriteOnly)); // empty, new: no process to ask, too young to be stale
        lock.close();
        const auto removeLock = qScopeGuard([&] { lock.remove(); });

        QtSerialPort port;
        try {
            port.setPortOpen(true);
            QFAIL("opened past a lock");
        } catch (const SerialError &e) {
            QVERIFY(!e.inUse());
            QVERIFY(QString::fromUtf8(e.what()) != platformText(EBUSY));
        }
    }

    // Receipt pacing pauses QSerialPort's own read notifier, which Qt keeps to itself: a Qt that keeps it
    // elsewhere must fail here, not leave the terminal's flood unpaced without a word.
    void receiptPacingFindsQSerialPortsNotifier()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        port.setReceivePacing(20);
        QVERIFY(!port.canPaceReceipts()); // closed
        port.setPortOpen(true);
        QVERIFY2(port.canPaceReceipts(),
                 "QSerialPort has no read notifier of its own for this device: "
                 "receipt pacing (QtSerialPort::pauseReceipts) must be redone for this Qt");
        port.setPortOpen(false);
        port.setPortOpen(true); // a new session, a new notifier
        QVERIFY(port.canPaceReceipts());
    }

    // Which refusals are "in use".
    void refusedOpen_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("holderKnown");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<QString>("shown");
        const QString lock = QStringLiteral("Permission error while locking the device");
        const QString noFolder = QStringLiteral("Permission error while creating lock file");
        const QString busy = platformText(EBUSY);
        const QString denied = platformText(EACCES);
        const int perm = QSerialPort::PermissionError;
        QTest::newRow("lock held by a live program") << perm << lock << true << true << busy;
        QTest::newRow("lock, nobody known") << perm << lock << false << false << lock;
        QTest::newRow("no lock folder writable") << perm << noFolder << false << false << noFolder;
        QTest::newRow("exclusive open elsewhere") << perm << busy << false << true << busy;
        QTest::newRow("no permission, someone has it open") << perm << denied << true << false << denied;
        QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << platformText(ENOENT) << true
                                 << false << platformText(ENOENT);
    }
    void refusedOpen()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, holderKnown);
        QFETCH(bool, inUse);
        QFETCH(QString, shown);
        const SerialError e
            = porterrors::refusedOpen(static_cast<QSerialPort::SerialPortError>(error), text, holderKnown);
        QCOMPARE(e.inUse(), inUse);
        QCOMPARE(QString::fromUtf8(e.what()), shown);
    }
};

QTEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
