#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class frmconstat;
}
class CommandExchange;
class SerialPort;

// The "Status" window shown while a sensor request sequence runs; carries the command exchange.
class frmconstat : public QDialog
{
    Q_OBJECT
public:
    // Creating the window clears CancelRequest.
    explicit frmconstat(QWidget *owner);
    ~frmconstat() override;

    // One command exchange with the controller on ControllerPort: "OK" + TAB + value, "NR" or "XX".
    QString sendcommand(const QString &command);

    Ui::frmconstat *ui;

protected:
    // Closing the window while an exchange waits acts as Cancel and ends that wait; the sequence then
    // finishes as cancelled.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_abandoned = false;
    std::unique_ptr<SerialPort> MSComm2;
    std::unique_ptr<CommandExchange> m_exchange; // owns timerMain and ReplyTimedOut
};
