#pragma once

#include "controller/requeststatus.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmconstat;
}
class CommandExchange;
class SerialPort;

// The "Status" window shown while a sensor request sequence runs; carries the command exchange.
class frmconstat : public QDialog, public RequestStatus {
    Q_OBJECT
public:
    // Creating the window clears CancelRequest.
    explicit frmconstat(QWidget *owner);
    ~frmconstat() override;

    bool requested(Request r) const override;
    void setRequested(Request r, bool on) override;
    void setStatusText(Request r, const QString &text, bool shown) override;
    void lockRequests() override;
    void showStatus() override { show(); }
    void hideStatus() override { hide(); }
    QString sendcommand(const QString &command) override;

protected:
    // Closing the window while an exchange waits acts as Cancel and ends that wait; the sequence then
    // finishes as cancelled.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class QCheckBox *box(Request r) const;
    class QLabel *label(Request r) const;

    Ui::frmconstat *ui;
    bool m_abandoned = false;
    bool m_refusalTold = false;
    std::unique_ptr<SerialPort> MSComm2;
    std::unique_ptr<CommandExchange> m_exchange; // owns timerMain and ReplyTimedOut
};
