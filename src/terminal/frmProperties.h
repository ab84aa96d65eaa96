#pragma once

#include <QDialog>

class TerminalSession;
namespace Ui {
class frmProperties;
}

// The terminal's port properties: port, speed, framing, flow control and local echo, and the terminal's
// own options. OK has the session apply them to the port and save them for the next start; the dialog
// closes when the session says they were applied.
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
    // Whether OK waits for the session to finish applying.
    bool applying() const { return m_applying; }
    void reject() override;

    qint16 FlowChoice = 0;
    bool EchoChoice = false;

private:
    void applied(bool ok);

    Ui::frmProperties *ui;
    TerminalSession &m_session;
    bool m_applying = false;
};
