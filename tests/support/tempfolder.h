#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A fresh folder for one test, with a port map folder inside that KELVARN_PORTS names; small helpers to
// write and read its files.
class TempFolder {
public:
    TempFolder()
    {
        QVERIFY2(dir.isValid(), "no temporary folder");
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
        // No device of the machine is ever numbered, watched or opened.
        QDir(dir.path()).mkdir(QStringLiteral("dev"));
        qputenv("KELVARN_DEVICES", dir.filePath(QStringLiteral("dev")).toLocal8Bit());
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString ports() const { return dir.filePath(QStringLiteral("ports")); }

    void write(const QString &name, const QByteArray &bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly) const
    {
        QFile f(path(name));
        QVERIFY(f.open(mode));
        f.write(bytes);
    }

    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool exists(const QString &name) const { return QFile::exists(path(name)); }

    QTemporaryDir dir;
};
