#pragma once

#include <QString>

// What a sensor request sequence needs of the window that shows it: the four requests it may run, a
// status text for each, the window itself, and the exchange with the controller.
class RequestStatus {
public:
    enum Request { Battery, Temperature, LocatorOn, LocatorOff };
    static constexpr int kRequests = 4;

    virtual ~RequestStatus() = default;

    virtual bool requested(Request r) const = 0;
    virtual void setRequested(Request r, bool on) = 0;
    // Shows `text` beside the request; a request that does not run shows none.
    virtual void setStatusText(Request r, const QString &text, bool shown) = 0;
    // The requests can no longer be ticked or unticked.
    virtual void lockRequests() = 0;
    virtual void showStatus() = 0;
    virtual void hideStatus() = 0;
    // One command exchange with the controller on ControllerPort: "OK" + TAB + value, "NR" or "XX".
    virtual QString sendcommand(const QString &command) = 0;
};
