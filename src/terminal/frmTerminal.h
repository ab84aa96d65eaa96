#pragma once

#include "bufferedtextarea.h"
#include "link/portwatcher.h"
#include "logfile.h"
#include "receiveddisplay.h"
#include "typedinput.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class SerialPort;
class frmCancelSend;
namespace Ui {
class frmTerminal;
}

// The serial terminal: a text area that shows what arrives on one port and sends what is typed into it,
// with log capture, text file transmission, dialing and the port's line properties.
class frmTerminal : public QMainWindow {
    Q_OBJECT
public:
    // Uses `port` (owned) or, without one, a port over QSerialPort; the saved settings are loaded here.
    explicit frmTerminal(SerialPort *port = nullptr, QWidget *parent = nullptr);
    ~frmTerminal() override;

    SerialPort &MSComm1() { return *m_port; }

    // Port Open: opens a closed port, closes an open one; menus, lamp, panel and clock follow.
    void mnuOpen_Click();
    void StartConnectClock();
    void StopConnectClock();
    void Timer1_Timer();
    void Timer2_Timer();
    void tbrToolBar_ButtonClick(const QString &key);
    void mnuProperties_Click();
    // The port's notification: received data, line events and errors.
    void OnComm();
    // Closing: waits for the output to drain (asking when it cannot), closes the port and the log and ends
    // the program. False when the operator chose to keep the window.
    bool Unload();

    // Log capture and text file transmission.
    void OpenLogFile();
    void CloseLogFile();
    void TransmitTextFile();
    // Dialing and the line property commands.
    void Dial();
    void HangUp();
    void mnuDTREnable_Click();
    void showLineState(const QString &label);
    void askLineProperty(const QString &property);
    void mnuParRep_Click();

    // Brings the check mark, Transmit Text File, Dial/Hang Up, lamp, Settings panel and connect clock in
    // line with the port, as the Port Open command leaves them.
    void followPort();

signals:
    // The closing procedure has run to its end: the program stops.
    void programEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void buildToolBar();
    void buildStatusBar();
    void buildLamps();
    void connectMenus();
    void showLamp(bool connected);
    void setPanel(const QString &key, const QString &text);
    void showDeviceTip();
    void setCommand(QAction *menuItem, bool enabled);
    TypedInput::Fate typedKey(const QString &text);
    void portLost(const QString &text);

    Ui::frmTerminal *ui;
    std::unique_ptr<SerialPort> m_port;
    QTimer *Timer1;
    QTimer *Timer2;
    QWidget *Frame1 = nullptr;
    QLabel *imgConnected = nullptr;
    QLabel *imgNotConnected = nullptr;
    QHash<QString, QLabel *> m_panels; // status bar panels by key
    QHash<QString, QAction *> m_buttons; // toolbar buttons by key
    QHash<QAction *, QAction *> m_mirror; // menu item -> its toolbar button
    std::unique_ptr<BufferedTextArea> m_area;
    LogFile m_log;
    ReceivedDisplay m_display;
    frmCancelSend *m_cancelSend = nullptr;
    PortWatcher m_devices; // numbers adapters plugged in while the terminal runs
    QDateTime ConnectStart;
    QString EventMessage;
    QString ErrorMessage;
    bool m_ended = false;
};
