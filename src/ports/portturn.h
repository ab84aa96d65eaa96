#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QSocketNotifier;

// Turn-taking on one serial device between the programs of this system (the console, the terminal, the
// poller), in this process or in others, under the same user or not: a program takes the turn, uses the
// port and gives the turn back; another one asks for it and is told, without polling, when it is its own.
// Turns are granted in the order they were asked for, so a program that gives the turn back and asks
// again at once (a poller between two sensors) goes behind the program that was waiting.
//
// The turn is the device's, not the COM number's: two users whose port maps give one adapter different
// numbers still take turns on it. The turn says nothing about the device itself: take it before opening
// the port, open, use, close, then release. A port held by a program that is not ours (picocom, minicom)
// is not waited for: request() reports it as in use.
//
// Use, for one exchange:
//     PortTurn turn(device);
//     switch (turn.request()) {
//     case PortTurn::Outcome::Taken:   open, talk, close, turn.release(); break;
//     case PortTurn::Outcome::Waiting: show "COM12 is busy with " + turn.holder()->text() + "; waiting",
//                                      go on at turnTaken() (turn.cancel() ends the wait); break;
//     case PortTurn::Outcome::InUse:   report turn.foreignHolder() ("COM12 in use by picocom (PID 4242)");
//     }
// A holder that serves many requests in a row (the poller's round) looks at wanted() or othersWaiting()
// between two of them, and gives the turn back there.
//
// How: one folder of small lock files, shared by every user (folder()). "<device>.turn" is held with
// flock while the turn is taken and names its holder ("PID program"); each waiting program holds a file
// "<device>.wait.<when>.<PID>" of its own. The folder is watched with inotify; a holder that ends without
// releasing is seen through its process descriptor (pidfd); a lock goes with its process however it ends.
class PortTurn : public QObject {
    Q_OBJECT
public:
    // A program of this system holding or wanting a turn.
    struct Party {
        qint64 pid = 0;
        QString program; // its application name ("kelvarn-poll")

        QString text() const; // "kelvarn-poll (PID 4242)"
    };

    enum class Outcome {
        Taken, // the turn is ours now; no turnTaken() follows
        Waiting, // another program of ours has it: turnTaken() comes when it is ours
        InUse, // a program that is not ours holds the device (see foreignHolder()); or, where this user
               // may not add its file to the folder of turns, ours holds the turn: not waited for
    };

    // `device`: any name of the device (a COM link, /dev/ttyUSB0, a by-id name).
    explicit PortTurn(const QString &device, QObject *parent = nullptr);
    ~PortTurn() override; // gives back a turn still held and stops waiting

    QString device() const { return m_device; }

    // Takes the turn if it is free and no other program is waiting for it; never waits.
    bool tryTake();
    // Takes the turn now if it can, else waits for it (or tells that a foreign program holds the device).
    // While waiting, calling it again changes nothing.
    Outcome request();
    // Stops waiting; no turnTaken() follows. Nothing happens when not waiting.
    void cancel();
    // Gives the turn back; the first waiting program gets it. Nothing happens when not held.
    void release();

    bool held() const { return m_turnHeld; }
    bool isWaiting() const { return m_waitFd >= 0; }

    // The other program of ours holding the turn now; none when it is free or ours.
    std::optional<Party> holder() const;
    // Who made the last request() answer InUse (for "COM12 in use by picocom (PID 4242)").
    std::optional<Party> foreignHolder() const { return m_foreign; }
    // The other programs waiting for this turn, first first.
    QList<Party> waiters() const;
    bool othersWaiting() const { return !waiters().isEmpty(); }

    // The shared folder of turns: $KELVARN_TURNS, else /run/lock/kelvarn (every user's, sticky like
    // /run/lock itself), else kelvarn-turns in the user's runtime folder (this user's programs only).
    static QString folder();

signals:
    void turnTaken(); // the turn asked for with request() is ours now
    void wanted(); // while ours: another program asks for the turn (once for each that starts waiting)
    void holderChanged(); // while waiting: the turn passed to another program (see holder())

private:
    struct WaitEntry {
        QString name;
        Party party;
    };

    bool ready() const { return m_turnFd >= 0; }
    bool lockTurn();
    bool enqueue();
    void dequeue();
    bool attempt();
    void onFolderChanged(const QString &name);
    void watchProcess(qint64 pid);
    void checkWanted();
    QList<WaitEntry> liveWaiters() const;

    QString m_device;
    QString m_key; // the device's name in the folder of turns
    QString m_folder;
    int m_turnFd = -1;
    bool m_turnHeld = false;
    int m_waitFd = -1;
    QString m_waitName;
    std::optional<Party> m_foreign;
    qint64 m_lastHolder = 0;
    QStringList m_toldWanted; // waiters the holder has been told of
    int m_pidFd = -1;
    qint64 m_watchedPid = 0;
    QSocketNotifier *m_pidNotifier = nullptr;
};
