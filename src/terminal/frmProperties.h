#pragma once

#include <QDialog>

class SerialPort;
namespace Ui {
class frmProperties;
}

// The terminal's port properties: port, speed, framing, flow control and local echo. OK applies them to
// the port and saves them for the next start.
class frmProperties : public QDialog {
    Q_OBJECT
public:
    frmProperties(SerialPort &port, QWidget *parent = nullptr);
    ~frmProperties() override;

    // Fills the lists and selects the port's present values.
    void LoadPropertySettings();
    void cmdOK_Click();
    // Shows beside the port list which device the selected COM number stands for.
    void showDevice();

    qint16 FlowChoice = 0;
    bool EchoChoice = false;

signals:
    // OK closed the port or opened it on its new number: the terminal brings its window in line.
    void portMoved();
    // OK applied and saved the settings: an open port's Settings panel shows them.
    void settingsApplied();

private:
    Ui::frmProperties *ui;
    SerialPort &m_port;
};
