#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class frmMain;
}
class ControllerScan;
class SensorCommands;
class SerialPort;

// "Sensor Management": the console's working window.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // The start-up sequence: version label, temperature table, placeholders, registry, controller scan,
    // first controller selected.
    void load();

    // The controller scan: rebuilds the controller list (the "Refresh" command).
    void cmdCupdate_Click();

    SensorCommands &sensorCommands() { return *m_sensorCommands; }

    // How the program ends; tests replace it.
    static void setEndProgram(std::function<void()> end);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::frmMain *ui;
    void cmdQuit_Click();

    std::unique_ptr<SerialPort> MSComm1;
    std::unique_ptr<ControllerScan> m_scan;
    std::unique_ptr<SensorCommands> m_sensorCommands;
};

// "Version:  0.9.3  Kelvarn Sensor Network Console"
QString versionText();
