#pragma once

#include <QObject>
#include <QTimer>

// When to try a lost network port again: no watcher tells when a far end comes back, so it is tried
// after a pause that doubles with each failure (from half a second up to half a minute), which finds a
// restarted box quickly without knocking on a dead one several times a second.
class RetryPause : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstMs = 500;
    static constexpr int kLongestMs = 30000;

    explicit RetryPause(QObject *parent = nullptr);

    void start(); // the first pause
    void next(); // the attempt failed: a longer pause
    void stop();
    bool active() const { return m_timer.isActive(); }
    int pauseMs() const { return m_pauseMs; } // the pause under way, or the last one

signals:
    void due();

private:
    QTimer m_timer;
    int m_pauseMs = kFirstMs;
};
