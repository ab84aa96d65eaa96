/*
 * A single-shot timer that emits due after each pause; start resets the pause to the first, next
 * doubles it.
 */
#include "terminal/retrypause.h"

#include <algorithm>

RetryPause::RetryPause(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RetryPause::due);
}

void RetryPause::start()
{
    m_pauseMs = kFirstMs;
    m_timer.start(m_pauseMs);
}

void RetryPause::next()
{
    // From 500 ms: 1000, 2000, 4000, 8000, 16000, then 32000 is capped to 30000 from there on.
    m_pauseMs = std::min(m_pauseMs * 2, kLongestMs);
    m_timer.start(m_pauseMs);
}

void RetryPause::stop()
{
    m_timer.stop();
}
