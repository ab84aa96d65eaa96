#pragma once

#include <QDialog>

class TerminalSession;
namespace Ui {
class frmProperties;
}

// The terminal's port properties: port, speed, framing, flow control and local echo, and the terminal's
// own options. OK has the session apply them to the port and save them for the next start.
class frmProperties : public QDialog {
    Q_OBJECT
public:
    frmProperties(TerminalSession &session, QWidget *parent = nullptr);
    ~frmProperties() override;

    // Fills the lists and selects the port's present values.
    void LoadPropertySettings();
    void cmdOK_Click();
    // Shows beside the port list which device the selected COM number stands for.
    void showDevice();

    qint16 FlowChoice = 0;
    bool EchoChoice = false;

private:
    Ui::frmProperties *ui;
    TerminalSession &m_session;
};
