#pragma once

#include <QByteArray>
#include <QString>

// How one command to a controller ended.
struct ExchangeResult {
    enum class Outcome {
        Accepted, // "OK" arrived: `value` holds the line behind the echo
        NoReply, // neither "OK" nor "SORRY" in time, or the port went away (`lost`)
        Refused, // "SORRY" on every attempt made, or the wait was abandoned
    };
    Outcome outcome = Outcome::Refused;
    QByteArray value; // Accepted only; empty when the echo was not in the reply
    bool echoed = false; // the command's echo was in the reply
    int attempts = 0;
    QString lost; // the platform's text when the port went away during the exchange
    QByteArray reply; // what counted of the last attempt's reply

    bool accepted() const { return outcome == Outcome::Accepted; }
};
