#pragma once

#include <QString>

// What the session asks or tells the operator while it runs: a failure, a line error, a log that cannot be
// written, output that will not leave before closing, a port lost for good. The window answers through its
// message boxes; a session given none asks no one and takes the safe answer each time (the port kept, the
// log closed, the closing gone on).
class SessionQuestions {
public:
    virtual ~SessionQuestions() = default;

    // A command or the transmission failed: the platform's text.
    virtual void failed(const QString &text) = 0;
    // Received data could not be read.
    virtual void unreadable(const QString &text) = 0;
    // The port went away and the terminal does not wait for it to come back.
    virtual void portLost(const QString &text) = 0;
    // A line error (its text): true keeps the port open, false closes it.
    virtual bool keepPortAfter(const QString &lineError) = 0;
    // The log refused a write: true writes it again, false closes the log.
    virtual bool retryLogWrite(const QString &failure) = 0;
    // The closing has waited its time and the output has not left.
    enum class Stuck { Abort, Retry, Ignore };
    virtual Stuck outputStuck() = 0;
};

// The answers of a session nobody watches.
class NoQuestions : public SessionQuestions {
public:
    void failed(const QString &) override { }
    void unreadable(const QString &) override { }
    void portLost(const QString &) override { }
    bool keepPortAfter(const QString &) override { return true; }
    bool retryLogWrite(const QString &) override { return false; }
    Stuck outputStuck() override { return Stuck::Ignore; }
};
