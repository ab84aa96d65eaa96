#pragma once

class QListWidget;
class QWidget;

// The "Add", "Edit" and "Delete" commands of the sensor list.
namespace registrycommands {

void cmdUAdd_Click(QListWidget *lstsensors, QWidget *owner);
void cmdUEdit_Click(QListWidget *lstsensors, QWidget *owner);
void cmdUdel_Click(QListWidget *lstsensors);

} // namespace registrycommands
