#pragma once

#include <QString>

// The folder of the program, where its files live (sensorbase.txt, temptransfer.txt, ...).
namespace appfolder {

QString path();
QString file(const QString &name);
// Points the program at another folder; tests and benchmarks use their own.
void set(const QString &folder);

} // namespace appfolder
