#pragma once

#include <QString>
#include <QStringList>

// The rows of the properties dialog's lists and the reading of a port's settings text into them.
namespace propertysettings {

QStringList portRows(); // "Com1" to "Com16"
QStringList speedRows(); // "110" to "256000", then 230400 to 4000000
QStringList dataBitRows(); // "4" to "8"
QStringList parityRows(); // "Even", "Odd", "None", "Mark", "Space"
QStringList stopBitRows(); // "1", "1.5", "2"

// Rows selected for a settings text such as "9600,n,8,1", read from its end: the stop bits as one
// character (three when the text holds a point), the data bits and the parity letter as one each, the
// speed as what stands before. -1 where the text matches no row.
struct Selection {
    int speed = -1;
    int parity = -1;
    int dataBits = -1;
    int stopBits = -1;
};
Selection select(const QString &settings);

// The settings text the dialog gives the port: "9600,N,8,1".
QString settingsText(const QString &speed, const QString &parity, const QString &dataBits,
                     const QString &stopBits);

} // namespace propertysettings
