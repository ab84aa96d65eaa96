// A typed key to its byte on the line: the terminal window with its port open on a pseudo-terminal, local
// echo off, 1000 keys typed one at a time; each key's time runs from the key event to the byte becoming
// readable at the far end, the window's event loop running meanwhile as it does for an operator. Also
// counts the looks through the machine's devices that the keys cost (none expected).
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_keys [keys]
#include "benchpty.h"
#include "ports/serialdevices.h"
#include "serial/serialport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    const BenchFolders folders;
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::atoi(argv[1]) : 1000;

    BenchPty pty(folders.ports(), 1);
    frmTerminal w;
    w.show();
    w.session().togglePort();
    if (!w.session().port().PortOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    auto *txt = w.findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"));
    txt->setFocus();

    QSocketNotifier arrived(pty.master, QSocketNotifier::Read);
    QEventLoop waiting;
    QElapsedTimer clock;
    qint64 at = 0;
    QObject::connect(&arrived, &QSocketNotifier::activated, &waiting, [&] {
        at = clock.nsecsElapsed();
        char buf[256];
        while (::read(pty.master, buf, sizeof buf) > 0) { }
        waiting.quit();
    });
    QTimer patience; // a lost byte ends the wait rather than the run
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &waiting, &QEventLoop::quit);

    std::vector<double> us;
    us.reserve(keys);
    int lost = 0;
    const int looksBefore = serialdevices::looks();
    for (int i = 0; i < keys; ++i) {
        const QString text(QChar(char16_t('a' + i % 26)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, text);
        at = -1;
        clock.start();
        QCoreApplication::sendEvent(txt, &press);
        QCoreApplication::sendEvent(txt, &release);
        patience.start(1000);
        waiting.exec();
        patience.stop();
        if (at < 0)
            ++lost;
        else
            us.push_back(at / 1000.0);
    }
    const int looks = serialdevices::looks() - looksBefore;
    std::sort(us.begin(), us.end());
    const auto pct
        = [&](double p) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(p * us.size()))]; };
    std::printf("keys typed: %d, bytes seen: %zu, lost: %d, device looks while typing: %d\n", keys, us.size(),
                lost, looks);
    std::printf("key to byte on the line, microseconds: median %.1f, 90%% %.1f, 99%% %.1f, worst %.1f\n",
                pct(0.5), pct(0.9), pct(0.99), us.empty() ? 0.0 : us.back());
    return lost == 0 ? 0 : 1;
}
