#pragma once

#include <QString>

// The folder where the console's files live (sensorbase.txt, its backup, temptransfer.txt): beside the
// program when it runs from a build folder; the per-user data folder (~/.local/share/kelvarn) when it is
// installed, where the program's own folder is the system's.
namespace appfolder {

QString path();
QString file(const QString &name);
// The temperature table an installed program brings (<prefix>/share/kelvarn), or empty.
QString sampleTable();
// Points the program at another folder; tests and benchmarks use their own.
void set(const QString &folder);

// Makes the folder ready. An installed program's first start copies the sample temperature table there;
// the text returned then tells the operator where the files live (empty on every other start).
QString settle();

} // namespace appfolder
