// Serial ports as a Linux user has them: adapters numbered by themselves, watched as they come and go.
#include "common/timeouts.h"
#include "controller/controllerscan.h"
#include "devicefolder.h"
#include "pollfolder.h"
#include "ports/portdirectory.h"
#include "ports/portwatcher.h"
#include "ports/serialdevices.h"
#include "ptypeer.h"
#include "serial/qtserialport.h"
#include "simharness.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString linkOf(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

// What `body` writes to stderr.
template<typename F> QByteArray stderrOf(F body)
{
    QTemporaryFile capture;
    if (!capture.open())
        return {};
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

struct PollRun {
    int code = -1;
    QString out;
    QString err;
};

// `kelvarn-poll ARGS` with this process's environment; as the unprivileged user `nobody` when `asNobody`
// (the folders it reads must then be open to every user).
PollRun runPoll(const QStringList &args, bool asNobody = false)
{
    QProcess p;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll");
    QStringList all = args;
    if (asNobody) {
        all = QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"), program }
            + args;
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    }
    p.start(program, all);
    if (!p.waitForFinished(30000))
        return {};
    return { p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
             QString::fromLocal8Bit(p.readAllStandardError()) };
}

// Tests that need an unprivileged user run as root (CI does) and drop to `nobody` in a child.
bool canRunAsNobody()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

// Opens a path of a test's folder to every user, and each folder on the way to it.
void openToAll(const QString &path)
{
    for (QString p = path; p != QLatin1String("/") && !p.isEmpty(); p = QFileInfo(p).absolutePath()) {
        if (!p.startsWith(QDir::tempPath() + QLatin1Char('/')))
            break;
        ::chmod(QFile::encodeName(p).constData(), 0755);
    }
}

} // namespace

class TestPorts : public QObject {
    Q_OBJECT
private slots:
    void init() { timeouts::shortenForTests(300, 400); }

    // The lowest free number, by the stable name where udev made one; hand-made entries are passed over and
    // left as they are, even when their device is away.
    void newAdaptersGetTheLowestFreeNumber()
    {
        DeviceFolder f;
        f.mapByHand(1, QStringLiteral("/dev/nothing-here")); // the operator's, dangling
        f.mapByHand(3, f.devices() + QStringLiteral("/ttyS0"));
        f.plug(QStringLiteral("ttyS0")); // already mapped by hand as COM3
        const QString ftdi
            = f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
        const QString acm = f.plug(QStringLiteral("ttyACM0"));

        const PortDirectory::Numbering r = PortDirectory().numberNewDevices();
        QVERIFY(r.unplaced.isEmpty());
        // ttyACM0 sorts before ttyUSB0; COM1 and COM3 are the operator's.
        QCOMPARE(r.numbered.size(), 2);
        QCOMPARE(linkOf(f.entry(2)), acm);
        QCOMPARE(linkOf(f.entry(4)), ftdi);
        QCOMPARE(linkOf(f.entry(1)), QStringLiteral("/dev/nothing-here"));
        QCOMPARE(linkOf(f.entry(3)), f.devices() + QStringLiteral("/ttyS0"));
        QCOMPARE(PortDirectory().deviceFor(4), QFileInfo(ftdi).canonicalFilePath());

        // Nothing new: nothing written.
        QVERIFY(PortDirectory().numberNewDevices().numbered.isEmpty());
    }

    // The same adapter, back in another socket (another kernel name), finds its number; one plugged in
    // while it is away does not take that number.
    void anAdapterKeepsItsNumber()
    {
        DeviceFolder f;
        const QString id = QStringLiteral("usb-Prolific_PL2303-if00-port0");
        f.plug(QStringLiteral("ttyUSB0"), id);
        PortDirectory().numberNewDevices();
        QVERIFY(QFileInfo::exists(f.entry(1)));

        f.unplug(QStringLiteral("ttyUSB0"));
        QVERIFY(!QFileInfo::exists(PortDirectory().deviceFor(1)));
        f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-Other_CP2102-if00-port0"));
        PortDirectory().numberNewDevices();
        QVERIFY(
            QFileInfo(f.entry(2)).symLinkTarget().endsWith(QStringLiteral("usb-Other_CP2102-if00-port0")));
        f.unplug(QStringLiteral("ttyUSB0"));

        const QString back = f.plug(QStringLiteral("ttyUSB3"), id);
        QVERIFY(PortDirectory().numberNewDevices().numbered.isEmpty());
        QCOMPARE(PortDirectory().deviceFor(1), QFileInfo(back).canonicalFilePath());
        QVERIFY(!QFileInfo(f.entry(3)).isSymLink());
    }

    // With COM1 to COM16 all taken, a new adapter gets none, and is reported once.
    void aSeventeenthAdapterGetsNoNumber()
    {
        DeviceFolder f;
        for (int n = 1; n <= 16; ++n)
            f.plug(QStringLiteral("ttyUSB%1").arg(n - 1));
        QCOMPARE(PortDirectory().numberNewDevices().numbered.size(), 16);
        const QString last = f.plug(QStringLiteral("ttyUSB16"));
        const PortDirectory::Numbering r = PortDirectory().numberNewDevices();
        QVERIFY(r.numbered.isEmpty());
        QCOMPARE(r.unplaced, QStringList { last });
        const QByteArray told = stderrOf([&] {
            PortDirectory().report(r);
            PortDirectory().report(PortDirectory().numberNewDevices());
        });
        QCOMPARE(told.count('\n'), 1);
        QVERIFY2(told.contains(last.toLocal8Bit()) && told.contains("no COM number"), told.constData());
    }

    // Two programs that see the same new adapter at once (the terminal and the console) give it one number
    // between them, never two.
    void programsNumberingAtOnceGiveOneNumber()
    {
        for (int round = 0; round < 40; ++round) {
            DeviceFolder f;
            f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
            std::promise<void> start;
            const std::shared_future<void> go = start.get_future().share();
            std::vector<std::thread> programs;
            for (int i = 0; i < 3; ++i)
                programs.emplace_back([go] {
                    go.wait(); // all set off together: the race is the point
                    PortDirectory().numberNewDevices();
                });
            start.set_value();
            for (std::thread &t : programs)
                t.join();
            const QStringList entries = QDir(f.ports()).entryList({ QStringLiteral("COM*") }, QDir::System);
            QCOMPARE(entries, QStringList { QStringLiteral("COM1") });
        }
    }

    // Devices are numbered in the order of their numbers in every locale: the C locale of cron and
    // systemd too.
    void devicesAreOrderedByTheirNumber_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("before");
        QTest::newRow("2 before 10") << "ttyUSB2"
                                     << "ttyUSB10" << true;
        QTest::newRow("10 after 2") << "ttyUSB10"
                                    << "ttyUSB2" << false;
        QTest::newRow("the name first") << "ttyACM10"
                                        << "ttyUSB0" << true;
        QTest::newRow("equal") << "ttyUSB1"
                               << "ttyUSB1" << false;
        QTest::newRow("shorter first") << "tty"
                                       << "tty0" << true;
        QTest::newRow("1 before 01") << "ttyS1"
                                     << "ttyS01" << true;
        QTest::newRow("01 before 2") << "ttyS01"
                                     << "ttyS2" << true;
        QTest::newRow("past 64 bits") << "x99999999999999999999"
                                      << "x100000000000000000000" << true;
        QTest::newRow("inner numbers") << "usb-1-2-port10"
                                       << "usb-1-10-port2" << true;
    }
    void devicesAreOrderedByTheirNumber()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, before);
        QCOMPARE(serialdevices::numberedBefore(a, b), before);
    }
    void numberingIgnoresTheLocale()
    {
        DeviceFolder f;
        const QLocale was;
        QLocale::setDefault(QLocale::c());
        const auto restore = qScopeGuard([&] { QLocale::setDefault(was); });
        const QString ten = f.plug(QStringLiteral("ttyUSB10"));
        const QString two = f.plug(QStringLiteral("ttyUSB2"));
        PortDirectory().numberNewDevices();
        QCOMPARE(linkOf(f.entry(1)), two);
        QCOMPARE(linkOf(f.entry(2)), ten);
    }

    // `kelvarn-poll ports` writes nothing: a new adapter is listed with the number it will get, and the
    // folder stays as it was.
    void pollPortsWritesNothing()
    {
        DeviceFolder f;
        const QString adapter
            = f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
        f.mapByHand(1, QStringLiteral("/dev/serial/by-id/usb-away-if00"));
        const PollRun run = runPoll({ QStringLiteral("ports") });
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QStringLiteral("New: %1 will be COM2").arg(adapter)), qPrintable(run.out));
        QCOMPARE(
            QDir(f.ports()).entryList(QDir::System | QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("COM1") });
    }

    // A ports folder this user cannot write is said to be so, not "all taken", by the programs that
    // number and by `ports`.
    void anUnwritablePortsFolderIsSaidSo()
    {
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv (util-linux) to run kelvarn-poll as an unprivileged user");
        DeviceFolder f;
        const QString adapter = f.plug(QStringLiteral("ttyUSB0"));
        openToAll(f.ports());
        openToAll(f.devices());
        const PollRun run = runPoll({ QStringLiteral("ports") }, true);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.err,
                 QStringLiteral("kelvarn: %1 has no COM number: the ports folder %2 cannot be written "
                                "(Permission denied)\n")
                     .arg(adapter, f.ports()));
        QVERIFY(!run.out.contains(QStringLiteral("New:")));

        // And the same from a program that numbers: this process, in a folder that cannot be made.
        qputenv("KELVARN_PORTS", "/proc/kelvarn-ports");
        const PortDirectory::Numbering r = PortDirectory().numberNewDevices();
        QCOMPARE(r.unplaced, QStringList { adapter });
        QVERIFY(!r.unwritable.isEmpty());
        const QByteArray told = stderrOf([&] { PortDirectory().report(r); });
        QVERIFY2(told.contains("cannot be written") && !told.contains("all taken"), told.constData());
    }

    // A device this user may not open is told as such, with how to get access once per run: the group
    // that owns it, or the administrator where no group may use it.
    void aDeviceWithoutAccessIsTold()
    {
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv (util-linux) to run kelvarn-poll as an unprivileged user");
        DeviceFolder f;
        const QString grouped = QFileInfo(f.plug(QStringLiteral("ttyUSB0"))).canonicalFilePath();
        const QString closed = QFileInfo(f.plug(QStringLiteral("ttyUSB1"))).canonicalFilePath();
        PortDirectory().numberNewDevices(); // COM1, COM2
        QVERIFY(::chown(QFile::encodeName(grouped).constData(), 0, 20) == 0); // group dialout (20 on Debian)
        QVERIFY(::chmod(QFile::encodeName(grouped).constData(), 0660) == 0);
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0) == 0);
        openToAll(f.ports());
        openToAll(f.devices());
        const PollRun run = runPoll({ QStringLiteral("ports") }, true);
        QCOMPARE(run.code, 0);
        const QStringList err = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(err.size(), 3);
        QCOMPARE(err[0], QStringLiteral("kelvarn-poll: COM1 (%1): Permission denied").arg(grouped));
        QCOMPARE(err[1], QStringLiteral("kelvarn-poll: COM2 (%1): Permission denied").arg(closed));
        QVERIFY2(err[2].contains(QStringLiteral("group dialout"))
                     && err[2].contains(QStringLiteral("usermod -aG dialout")),
                 qPrintable(err[2]));
    }

    // A round over every port tells a device the poller may not open, with how to get access, instead of
    // passing it over in silence as a port with nothing behind it.
    void aRoundTellsADeviceItMayNotOpen()
    {
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv (util-linux) to run kelvarn-poll as an unprivileged user");
        PollFolder f;
        f.registry({ pollSensor("7", "17", "North Greenhouse") });
        PtyPeer peer(f.ports(), 12);
        QCOMPARE(::chmod(QFile::encodeName(peer.device()).constData(), 0), 0);
        // The poller's own folders (its lock, its memory) open to it; the rest readable.
        QDir(f.dir.path()).mkdir(QStringLiteral("shared"));
        QCOMPARE(::chmod(QFile::encodeName(f.path(QStringLiteral("shared"))).constData(), 01777), 0);
        openToAll(f.ports());
        const QByteArray shared = QFile::encodeName(f.path(QStringLiteral("shared")));
        qputenv("XDG_RUNTIME_DIR", shared);
        qputenv("XDG_STATE_HOME", shared);
        const PollRun run = runPoll({ QStringLiteral("--folder"), f.dir.path() }, true);
        const QStringList err = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(err.count(QStringLiteral("kelvarn-poll: COM12 (%1): Permission denied").arg(peer.device()))
                     == 1,
                 qPrintable(run.err));
        QVERIFY2(err.filter(QStringLiteral("is not open to you")).size() == 1, qPrintable(run.err));
    }

    // A port map folder named with KELVARN_PORTS is the operator's: nothing is written there unless asked.
    void aNamedMapFolderIsLeftAlone()
    {
        DeviceFolder f;
        qunsetenv("KELVARN_PORTS_AUTO");
        f.plug(QStringLiteral("ttyUSB0"));
        QVERIFY(PortDirectory().numberingFolder().isEmpty());
        QVERIFY(PortDirectory().numberNewDevices().numbered.isEmpty());
        QVERIFY(QDir(f.ports()).isEmpty(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot));
    }

    // Without KELVARN_PORTS the numbers go to the per-user folder, made when the first adapter comes.
    void numbersGoToTheUserFolder()
    {
        DeviceFolder f;
        qunsetenv("KELVARN_PORTS");
        qputenv("XDG_CONFIG_HOME", f.dir.filePath(QStringLiteral("config")).toLocal8Bit());
        QVERIFY(PortDirectory().mapFolder().isEmpty());
        const QString adapter = f.plug(QStringLiteral("ttyUSB0"));
        PortDirectory().numberNewDevices();
        QCOMPARE(PortDirectory().mapFolder(), f.dir.filePath(QStringLiteral("config/kelvarn/ports")));
        QCOMPARE(PortDirectory().deviceFor(1), QFileInfo(adapter).canonicalFilePath());
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The watcher numbers what appears and tells of each COM number that comes and goes.
    void theWatcherTellsOfDevicesComingAndGoing()
    {
        DeviceFolder f;
        PortWatcher watcher;
        QSignalSpy appeared(&watcher, &PortWatcher::appeared);
        QSignalSpy wentAway(&watcher, &PortWatcher::wentAway);
        const QString id = QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0");

        f.plug(QStringLiteral("ttyUSB0"), id);
        QTRY_COMPARE(appeared.size(), 1);
        QCOMPARE(appeared.takeFirst().at(0).toInt(), 1);
        QVERIFY(watcher.present(1));

        f.unplug(QStringLiteral("ttyUSB0"));
        QTRY_COMPARE(wentAway.size(), 1);
        QCOMPARE(wentAway.takeFirst().at(0).toInt(), 1);
        QVERIFY(!watcher.present(1));

        f.plug(QStringLiteral("ttyUSB1"), id);
        QTRY_COMPARE(appeared.size(), 1);
        QCOMPARE(appeared.takeFirst().at(0).toInt(), 1);
        QVERIFY(wentAway.isEmpty());
        QVERIFY(!QFileInfo(f.entry(2)).isSymLink());
    }

    // The console's Refresh finds a controller on an adapter plugged in after start-up, with no link made by
    // hand.
    void aScanFindsAControllerOnANewAdapter()
    {
        DeviceFolder f;
        QTemporaryDir elsewhere;
        SimHarness sims(elsewhere.path());
        ControllerSim &sim = sims.add(9);
        QtSerialPort port;
        ControllerScan scan(port);
        QStringList found;
        scan.run([&](const QString &entry) { found << entry; });
        QVERIFY(found.isEmpty());

        f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-Xecom_radio-if00"), sim.devicePath());
        scan.run([&](const QString &entry) { found << entry; });
        QCOMPARE(found, QStringList { QStringLiteral("Network ID: 017 (Com1)") });
    }

    // `kelvarn-poll ports` numbers a new adapter and lists it, and tells a held port from a free one.
    void pollListsThePorts()
    {
        DeviceFolder f;
        const QString free
            = f.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
        const QString held = f.plug(QStringLiteral("ttyACM0"));
        PortDirectory().numberNewDevices(); // ttyACM0 is COM1, ttyUSB0 COM2
        f.mapByHand(5, QStringLiteral("/dev/serial/by-id/usb-away-if00"));
        QtSerialPort holder;
        holder.setCommPort(1);
        holder.setPortOpen(true);

        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll"),
                { QStringLiteral("ports") });
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines
            = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QStringLiteral("Port ")));
        const auto row = [&](int i) { return lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts); };
        QCOMPARE(row(1).first(), QStringLiteral("COM1"));
        QCOMPARE(row(1)[1], QFileInfo(held).canonicalFilePath());
        QVERIFY2(lines[1].contains(QStringLiteral("(PID %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(lines[1]));
        QCOMPARE(row(2).first(), QStringLiteral("COM2"));
        QCOMPARE(row(2)[2], free);
        QCOMPARE(row(2).last(), QStringLiteral("no"));
        QCOMPARE(row(3).first(), QStringLiteral("COM5"));
        QVERIFY(lines[3].contains(QStringLiteral("not plugged in")));
    }
};

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
