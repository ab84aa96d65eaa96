#pragma once

#include <QDateTime>
#include <QString>

// One sensor's reading in a round: what the table shows and the history keeps.
struct Reading {
    QDateTime time; // when the reading ended, with the local offset
    QString name;
    QString uid;
    QString nid;
    int port = 0; // COM number of the controller used; 0 when there was none
    QString battery; // "OK", "LOW", or empty when not read
    QString fahrenheit; // one decimal, or empty when there is no temperature
    QString celsius;
    QString outcome; // see outcomes below
    QString alarm; // "too cold", "too warm" for a good reading outside its limits; else empty

    bool ok() const;
};

// What became of a reading. Anything but kOk counts as a failed sensor.
namespace outcomes {
inline const QString kOk = QStringLiteral("ok");
inline const QString kNoReply = QStringLiteral("no reply"); // the controller never answered in time
inline const QString kRefused = QStringLiteral("refused"); // the controller kept answering SORRY
inline const QString kNoController = QStringLiteral("no controller"); // no controller has the sensor's NID
inline const QString kNoReading = QStringLiteral("no reading"); // at or below 100 millivolts
inline const QString kOutOfRange = QStringLiteral("out of range"); // beyond the temperature table
QString inUse(int port); // "COM12 in use"
QString portFailed(int port); // "COM12 failed"
QString noEcho(int port); // "COM12: the controller does not echo commands"
// True for any text a reading can end with; a row cut short by a crash gives none of them.
bool known(const QString &outcome);
} // namespace outcomes

QString comName(int port);
