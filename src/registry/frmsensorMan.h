#pragma once

#include "sensorrecord.h"

#include <QDialog>

namespace Ui {
class frmsensorMan;
}
class QListWidget;

// "Sensor Setup": the editor of one sensor, for Add (EditIndex 0) and Edit (EditIndex of the entry).
class frmsensorMan : public QDialog {
    Q_OBJECT
public:
    // Loading fills the boxes from entry EditIndex, or empties them while adding.
    frmsensorMan(QListWidget *lstsensors, QWidget *parent);
    ~frmsensorMan() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::frmsensorMan *ui;
    void cmdSave_Click();
    SensorRecord typed() const;

    QListWidget *m_lstsensors;
};
