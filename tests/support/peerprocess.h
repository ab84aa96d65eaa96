#pragma once

#include <QProcess>

// Ends a peer the test started (ser2net, a broker, a database) by its PID: SIGTERM, as a box being
// switched off would, then SIGKILL when it has not ended within `graceMs`; waits for it either way.
inline void endPeer(QProcess &peer, int graceMs = 5000)
{
    if (peer.state() == QProcess::NotRunning)
        return;
    peer.terminate();
    if (!peer.waitForFinished(graceMs))
        peer.kill();
    peer.waitForFinished(5000);
}
