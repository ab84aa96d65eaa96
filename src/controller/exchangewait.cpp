/*
 * Blocks the caller in a nested QEventLoop until asynchronous work calls back. waitUntilFinished
 * is the base; waitForExchange wraps one controller exchange in it, and waitForPortTurn waits for
 * a PortInTurn to open, each re-checking its abandon or give-up test at every WaitWaker wake.
 */
#include "controller/exchangewait.h"

#include "controller/portinturn.h"
#include "controller/waitwaker.h"

#include <QEventLoop>

void waitUntilFinished(const std::function<void(std::function<void()> finished)> &start,
                       const std::function<void()> &woken)
{
    bool done = false;
    QEventLoop loop;
    if (woken)
        QObject::connect(&WaitWaker::instance(), &WaitWaker::wake, &loop, woken);
    start([&] {
        done = true;
        loop.quit();
    });
    // A quit before exec is not remembered by the loop, so the flag keeps a synchronous finish
    // from hanging the wait.
    if (!done)
        loop.exec();
}

ExchangeResult waitForExchange(ControllerExchange &exchange,
                               const std::function<void(ControllerExchange::Done)> &start,
                               const std::function<bool()> &abandoned)
{
    ExchangeResult result;
    const auto abandonIfGone = [&] {
        if (abandoned && abandoned())
            exchange.abandon();
    };
    waitUntilFinished(
        [&](std::function<void()> finished) {
            start([&result, finished = std::move(finished)](const ExchangeResult &r) {
                result = r;
                finished();
            });
            // Checked once right after start as well, since a wake may never come.
            abandonIfGone();
        },
        abandonIfGone);
    return result;
}

bool waitForPortTurn(PortInTurn &port, const std::function<bool()> &givenUp)
{
    if (port.open())
        return true;
    if (!port.waiting())
        return false;
    QObject context; // the connections end with the wait
    std::function<void()> end;
    const auto giveUpIfAsked = [&] {
        if (port.waiting() && givenUp()) {
            port.cancel();
            end();
        }
    };
    waitUntilFinished(
        [&](std::function<void()> finished) {
            end = std::move(finished);
            QObject::connect(&port, &PortInTurn::opened, &context, [&] { end(); });
            giveUpIfAsked();
        },
        giveUpIfAsked);
    // Reports the port's own state, so a cancel and a failed open both give false.
    return port.isOpen();
}
