/*
 * Runs the main window's Update and locator commands for the selected controller and sensor. A
 * click does nothing while LinkBusy is set. Otherwise prepare checks both selections, ticks the
 * status window's boxes and fills the controller and unit globals. run then holds LinkBusy through
 * the request sequence and deletes the status window afterwards.
 */
#include "sensorcommands.h"

#include "common/labelcolour.h"
#include "common/numeric.h"
#include "common/prompter.h"
#include "controller/controllerscan.h"
#include "controller/linkstate.h"
#include "registry/registrystate.h"
#include "registry/sensorlist.h"
#include "sensorrequests.h"
#include "shell/frmconstat.h"
#include "temperaturelabel.h"
#include "temperaturestate.h"
#include "temperaturetable.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QLocale>

using Icon = Prompter::Icon;

// Drops each t outside single quotes, then the emptied brackets and the extra spaces: for example
// "h:mm:ss AP (t)" becomes "h:mm:ss AP ()", then "h:mm:ss AP ", then "h:mm:ss AP".
QString timeFormatWithoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // A quote mark is kept in the output; it only switches whether a t counts as part of the
        // zone.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (c == QLatin1Char('t') && !quoted)
            continue;
        out += c;
    }
    out.remove(QLatin1String("()"));
    out.remove(QLatin1String("[]"));
    return out.simplified();
}

SensorCommands::~SensorCommands()
{
    delete m_status;
}

frmconstat *SensorCommands::statusWindow() const
{
    return m_status;
}

frmconstat &SensorCommands::status()
{
    // Made on first use with the owner as parent. Being a QPointer, m_status reads null again once
    // the window is deleted, so the next call makes a new one.
    if (!m_status)
        m_status = new frmconstat(m_c.owner);
    return *m_status;
}

bool SensorCommands::prepare(Ticks ticks)
{
    // Cleared first, so a command that ends at a message leaves no earlier controller or unit
    // behind.
    globals::ControllerNID = 0;
    globals::ControllerPort = 0;
    globals::UnitIdText = QStringLiteral("0");

    const QListWidgetItem *controller = m_c.lstC->currentItem();
    const int sensor = selectedSensorIndex(m_c.lstsensors);
    if (!controller || !controller->isSelected() || sensor == 0) {
        Prompter::tell(QStringLiteral("Please select a Controller and a Sensor."), Icon::Exclamation);
        return false;
    }

    frmconstat &w = status();
    // Update ticks battery and temperature only; each locator command ticks just its own switch.
    w.setRequested(RequestStatus::Battery, ticks == Ticks::Update);
    w.setRequested(RequestStatus::Temperature, ticks == Ticks::Update);
    w.setRequested(RequestStatus::LocatorOn, ticks == Ticks::LocatorOn);
    w.setRequested(RequestStatus::LocatorOff, ticks == Ticks::LocatorOff);

    const ControllerAddress address = ParseControllerEntry(controller->text());
    globals::ControllerNID = address.nid;
    globals::ControllerPort = address.port;
    if (address.nid == 0 || address.port == 0) {
        Prompter::tell(QStringLiteral("Problem finding Network ID or Comport"), Icon::Critical);
        return false;
    }

    globals::UnitIdText = numeric::threeDigits(globals::Sensors[sensor].uid);
    return true;
}

bool SensorCommands::run()
{
    globals::LinkBusy = true;
    const SensorPanel panel {
        [this](bool low) {
            m_c.lblbatstat->setText(low ? QStringLiteral("LOW") : QStringLiteral("OK"));
            setTextColour(m_c.lblbatstat, low ? QColor(192, 0, 0) : QColor(0, 192, 0));
        },
        [this](const QString &value) { return ShowTemperatureReading(value, m_c.lbltemperature); },
    };
    const bool ok = RunSensorRequests(status(), panel);
    globals::LinkBusy = false;
    // The window lives for one sequence: the next one starts afresh, with CancelRequest cleared.
    delete m_status;
    return ok;
}

void SensorCommands::cmdSrefresh_Click()
{
    // A click while a sequence runs does nothing, not even a message.
    if (globals::LinkBusy || !prepare(Ticks::Update))
        return;
    if (run()) {
        const QLocale locale = QLocale::system();
        const QString timeFormat = timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
        m_c.lblupdatetime->setText(locale.toString(QTime::currentTime(), timeFormat) + QLatin1Char(' ')
                                   + locale.toString(QDate::currentDate(), QLocale::ShortFormat));
        m_c.lblnid->setText(numeric::threeDigits(QString::number(globals::ControllerNID)));
        m_c.lbluid->setText(globals::UnitIdText);
    } else {
        Prompter::tell(QStringLiteral("Sensor Update did not Complete.  Possible Communication Problem"),
                       Icon::Information, QStringLiteral("Sensor Com Result"));
    }
}

void SensorCommands::cmdLocator_Click(int index)
{
    // Index 0 is Turn On; any other index is Turn Off. The result is not used because the locator
    // step reports its own outcome.
    if (globals::LinkBusy || !prepare(index == 0 ? Ticks::LocatorOn : Ticks::LocatorOff))
        return;
    run();
}
