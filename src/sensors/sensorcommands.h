#pragma once

#include <QPointer>
#include <QString>

class frmconstat;
class QLabel;
class QListWidget;
class QWidget;

// "Update", "Turn On" and "Turn Off": one sensor through one controller, as selected on the main window.
class SensorCommands {
public:
    struct Controls {
        QWidget *owner;
        QListWidget *lstC;
        QListWidget *lstsensors;
        QLabel *lblbatstat;
        QLabel *lbltemperature;
        QLabel *lblupdatetime;
        QLabel *lblnid;
        QLabel *lbluid;
    };

    explicit SensorCommands(const Controls &controls) : m_c(controls) { }
    ~SensorCommands();

    void cmdSrefresh_Click();
    void cmdLocator_Click(int index);

    // The status window while it exists (between ticking its boxes and the end of a sequence).
    frmconstat *statusWindow() const;

private:
    enum class Ticks { Update, LocatorOn, LocatorOff };
    // Steps shared by the three commands up to the run; false when a message ended the command.
    bool prepare(Ticks ticks);
    frmconstat &status();
    bool run();

    Controls m_c;
    QPointer<frmconstat> m_status;
};

// A time format without its time zone ("t" to "tttt" outside quotes) and what stood around it.
QString timeFormatWithoutZone(const QString &format);
