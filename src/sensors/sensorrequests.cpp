#include "sensorrequests.h"

#include "common/busycursor.h"
#include "common/labelcolour.h"
#include "common/numeric.h"
#include "common/prompter.h"
#include "link/frmconstat.h"
#include "shell/globals.h"
#include "temperaturetable.h"
#include "ui_frmconstat.h"

#include <QCheckBox>

namespace {

using Icon = Prompter::Icon;

QString valueOf(const QString &result) { return result.section(QLatin1Char('\t'), 1); }

void noResponse()
{
    Prompter::tell(QStringLiteral("No Response Detected from Unit ") + globals::UnitIdText, Icon::Exclamation,
                   QStringLiteral("Contact"));
}

void commandResult(const QString &text)
{
    Prompter::tell(text, Icon::Information, QStringLiteral("Command Result"));
}

} // namespace

bool RunSensorRequests(frmconstat &status, const SensorPanel &panel)
{
    Ui::frmconstat &w = *status.ui;
    const QString unit = QStringLiteral("AT#I") + globals::UnitIdText;

    struct Request
    {
        QCheckBox *box;
        QLabel *label;
        bool run;
    };
    Request requests[] = { { w.chkbattery, w.lblbatstat, false }, { w.chktemp, w.lbltempstat, false },
                           { w.chklocOn, w.lbllocOnstat, false }, { w.chklocOff, w.lbllocoffstat, false } };
    for (Request &r : requests) {
        r.run = r.box->isChecked();
        r.label->setVisible(r.run);
        if (r.run)
            r.label->setText(QStringLiteral("Retrieving..."));
    }
    for (Request &r : requests)
        r.box->setEnabled(false);
    const bool battery = requests[0].run, temperature = requests[1].run, locatorOn = requests[2].run,
               locatorOff = requests[3].run;

    status.show();
    BusyCursor busy;
    // Every way out hides the window and restores the pointer.
    auto finish = [&](bool result) {
        busy.restore();
        status.hide();
        return result;
    };

    bool FailureSeen = false;

    if (battery) {
        const QString result = status.sendcommand(unit + QStringLiteral("D0?"));
        if (result.startsWith(QLatin1String("NR"))) {
            noResponse();
            return finish(false);
        }
        if (result.startsWith(QLatin1String("OK"))) {
            const bool low = numeric::leadingValue(valueOf(result)) == 1;
            panel.lblbatstat->setText(low ? QStringLiteral("LOW") : QStringLiteral("OK"));
            setTextColour(panel.lblbatstat, low ? QColor(192, 0, 0) : QColor(0, 192, 0));
        } else {
            FailureSeen = true;
        }
    }

    if (globals::CancelRequest)
        return finish(false);

    if (temperature) {
        const QString result = status.sendcommand(unit + QStringLiteral("A0?"));
        if (result.startsWith(QLatin1String("OK"))) {
            if (ShowTemperatureReading(valueOf(result), panel.lbltemperature))
                FailureSeen = false;
        } else {
            FailureSeen = true;
        }
    }

    if (locatorOn) {
        const QString result = status.sendcommand(unit + QStringLiteral("D1=1"));
        if (result.startsWith(QLatin1String("NR"))) {
            noResponse();
            return finish(false);
        }
        commandResult(result.startsWith(QLatin1String("OK"))
                          ? QStringLiteral("Command Successful.  The Locator was set ON.")
                          : QStringLiteral("Command Failed.  The Locator was NOT set ON.  Try Again."));
        FailureSeen = true;
    }

    if (locatorOff) {
        const QString result = status.sendcommand(unit + QStringLiteral("D1=0"));
        if (result.startsWith(QLatin1String("NR"))) {
            noResponse();
            return finish(false);
        }
        commandResult(result.startsWith(QLatin1String("OK"))
                          ? QStringLiteral("Command Successful.  The Locator was Reset.")
                          : QStringLiteral("Command Failed.  The Locator was NOT Reset.  Try Again."));
        FailureSeen = true;
    }

    return finish(!FailureSeen);
}
