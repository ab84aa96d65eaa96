/*
 * Sends a sensor's requests through the status window in a fixed order (battery, temperature,
 * locator on, locator off) and skips those not ticked. Each result may set a label, show a message
 * or mark the run failed. Every return goes through finish, which restores the pointer and hides
 * the window.
 */
#include "sensorrequests.h"

#include "common/busycursor.h"
#include "common/numeric.h"
#include "common/prompter.h"
#include "controller/linkstate.h"
#include "controller/requeststatus.h"

namespace {

using Icon = Prompter::Icon;
using Request = RequestStatus::Request;

// The text after the first tab, later tabs included: "OK\t23.5" gives "23.5".
QString valueOf(const QString &result)
{
    return result.section(QLatin1Char('\t'), 1);
}
bool isOk(const QString &result)
{
    return result.startsWith(QLatin1String("OK"));
}

void noResponse()
{
    Prompter::tell(QStringLiteral("No Response Detected from Unit ") + globals::UnitIdText, Icon::Exclamation,
                   QStringLiteral("Contact"));
}

// One request of the sequence: its command word, whether no reply ends the sequence, and what its
// result does.
struct Step {
    Request request;
    const char *command;
    bool noReplyEnds;
    std::function<void(const QString &result)> outcome;
};

} // namespace

bool RunSensorRequests(RequestStatus &status, const SensorPanel &panel)
{
    bool FailureSeen = false;
    // A locator command tells its outcome and, as a sequence of its own, never counts as a clean run.
    auto locator = [&](const QString &done, const QString &failed) {
        // done and failed are copied into the callback, which outlives this call; only FailureSeen
        // is shared by reference.
        return [&FailureSeen, done, failed](const QString &result) {
            Prompter::tell(isOk(result) ? done : failed, Icon::Information, QStringLiteral("Command Result"));
            FailureSeen = true;
        };
    };
    const Step steps[] = {
        { RequestStatus::Battery, "D0?", true,
          [&](const QString &result) {
              if (isOk(result))
                  panel.showBattery(numeric::leadingValue(valueOf(result)) == 1);
              else
                  FailureSeen = true;
          } },
        { RequestStatus::Temperature, "A0?", false,
          [&](const QString &result) {
              // A reading the panel accepts clears FailureSeen, including a failure the battery
              // step set; a rejected reading leaves it as it was.
              if (!isOk(result))
                  FailureSeen = true;
              else if (panel.showTemperature(valueOf(result)))
                  FailureSeen = false;
          } },
        { RequestStatus::LocatorOn, "D1=1", true,
          locator(QStringLiteral("Command Successful.  The Locator was set ON."),
                  QStringLiteral("Command Failed.  The Locator was NOT set ON.  Try Again.")) },
        { RequestStatus::LocatorOff, "D1=0", true,
          locator(QStringLiteral("Command Successful.  The Locator was Reset."),
                  QStringLiteral("Command Failed.  The Locator was NOT Reset.  Try Again.")) },
    };

    // Indexed by each step's request and filled from the ticks before the requests are locked and
    // the window shown; the loop below goes by this copy.
    bool run[RequestStatus::kRequests];
    for (const Step &s : steps) {
        run[s.request] = status.requested(s.request);
        status.setStatusText(s.request, run[s.request] ? QStringLiteral("Retrieving...") : QString(),
                             run[s.request]);
    }
    status.lockRequests();
    status.showStatus();
    BusyCursor busy;
    // Every way out hides the window and restores the pointer.
    auto finish = [&](bool result) {
        busy.restore();
        status.hideStatus();
        return result;
    };

    // Each command is this prefix plus the step's word; with unit text "012", the battery request
    // is "AT#I012D0?".
    const QString unit = QStringLiteral("AT#I") + globals::UnitIdText;
    for (const Step &s : steps) {
        // Cancel is looked at once, after the battery request, whatever was asked for.
        if (s.request == RequestStatus::Temperature && globals::CancelRequest)
            return finish(false);
        if (!run[s.request])
            continue;
        const QString result = status.sendcommand(unit + QLatin1String(s.command));
        // Only a reply beginning with NR counts as none. The temperature step has no such stop, so
        // its NR reply just marks the run failed.
        if (s.noReplyEnds && result.startsWith(QLatin1String("NR"))) {
            noResponse();
            return finish(false);
        }
        s.outcome(result);
    }
    return finish(!FailureSeen);
}
