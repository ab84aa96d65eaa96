#pragma once

class QListWidget;

// Rebuilds the sensor list from the shared table: one row per sensor showing its name, sorted without
// regard to case, each row carrying its sensor's index as item data; the first row selected.
void FillSensorList(QListWidget *lstsensors);

// The index of the sensor in the selected row, 0 when no row is selected.
int selectedSensorIndex(const QListWidget *lstsensors);
