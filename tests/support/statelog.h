#pragma once

#include "terminal/terminalsession.h"

#include <QList>
#include <QObject>
#include <QStringList>

// What a terminal session tells its window, kept in order: every state, the Status panel's texts as they
// change, and the changes of the port's part.
class StateLog : public QObject {
public:
    // Changes are counted from the state the session has now.
    explicit StateLog(TerminalSession &session) : m_start(session.state())
    {
        connect(&session, &TerminalSession::stateChanged, this, [this](const TerminalState &s) {
            const TerminalState was = states.isEmpty() ? m_start : states.last();
            if (s.status != was.status)
                statuses << s.status;
            if (!s.samePort(was))
                ports << s;
            states << s;
        });
    }
    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }

    QList<TerminalState> states;
    QStringList statuses;
    QList<TerminalState> ports;

private:
    TerminalState m_start;
};
