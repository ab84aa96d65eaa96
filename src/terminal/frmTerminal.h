#pragma once

#include "sendline.h"
#include "terminalstate.h"
#include "typedinput.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class BufferedTextArea;
class SerialPort;
class SessionQuestions;
class TerminalSession;
class frmCancelSend;
namespace Ui {
class frmTerminal;
}

// The serial terminal's window: menus, toolbar, lamps, status panels and the text area, drawing what its
// session (the port, the log, the transmission, the closing) reports and forwarding the operator's
// commands to it.
class frmTerminal : public QMainWindow {
    Q_OBJECT
public:
    // Uses `port` (owned) or, without one, a port over QSerialPort; the saved settings are loaded here.
    explicit frmTerminal(SerialPort *port = nullptr, QWidget *parent = nullptr);
    ~frmTerminal() override;

    TerminalSession &session() { return *m_session; }

    // The operator's commands that ask first: the window asks, the session acts on the answer.
    void openLogFile();
    void transmitTextFile();
    void dial();
    // Find asks for a text and looks for it from the caret on, round to the top; Find Next looks again.
    void find();
    void findNext();
    // Clear Screen empties the text area (the log keeps what it has).
    void clearScreen();
    // The send line's Send: its text, or its hex bytes, with Enter's line end after a text.
    void sendLine();

signals:
    // The closing procedure has run to its end: the program stops.
    void programEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildStatusBar();
    void buildLamps();
    void buildSendBar();
    void connectMenus();
    void connectSession();
    void showProperties();
    // The session's state in its places, each changed where it differs from what is shown.
    void render(const TerminalState &state);
    void showLamp(bool connected);
    TypedInput::Fate typedKey(const QString &text);
    void showLog(const QString &fileName);
    void showTransmission(const QString &path);

    Ui::frmTerminal *ui;
    std::unique_ptr<SessionQuestions> m_boxes; // the session's questions, in message boxes
    TerminalSession *m_session;
    BufferedTextArea *m_area = nullptr; // owned by the session
    QWidget *Frame1 = nullptr;
    QLabel *imgConnected = nullptr;
    QLabel *imgNotConnected = nullptr;
    QLabel *m_status = nullptr; // the status bar's panels
    QLabel *m_settings = nullptr;
    QLabel *m_connectTime = nullptr;
    frmCancelSend *m_cancelSend = nullptr;
    TerminalState m_shown; // what the window shows now
    QComboBox *cboSend = nullptr; // the send line, its history in its list
    QComboBox *cboSendMode = nullptr; // "Text" or "Hex"
    sendline::History m_history;
    QString m_lastFind;
};
