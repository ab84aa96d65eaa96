#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

// The connect clock: started when the port opens (or a number is dialed), it gives the time since then
// once a second as "hh:nn:ss" and a blank; stopped, it gives the empty text.
class ConnectClock : public QObject {
    Q_OBJECT
public:
    explicit ConnectClock(std::function<QDateTime()> clock, QObject *parent = nullptr);

    void start(); // from zero; the first text comes at the next tick, a second later
    void stop();
    void tick();
    bool running() const { return m_timer.isActive(); }

signals:
    void text(const QString &text);

private:
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
    QDateTime m_start;
};
