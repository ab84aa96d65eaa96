#pragma once

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>
#include <QtTest>

// The terminal window's controls as its operator meets them, found by name, and the files its tests write
// and read.

template<class T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no %s", name);
    return c;
}
inline QAction *action(QWidget &w, const char *name)
{
    return child<QAction>(w, name);
}
// A toolbar button, by its key: the menu command's own action behind it.
inline QToolButton *button(QWidget &w, const char *key)
{
    return child<QToolButton>(w, key);
}
// A status bar panel's text.
inline QString panel(QWidget &w, const char *key)
{
    return child<QLabel>(w, key)->text();
}
inline QString termText(QWidget &w)
{
    return child<QPlainTextEdit>(w, "txtTerm")->toPlainText();
}

// A file's bytes; "<missing>" when there is no such file, so that one never written is told from an empty
// one.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
inline void writeFile(const QString &path, const QByteArray &bytes,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    QVERIFY(f.open(mode));
    f.write(bytes);
}
// `n` bytes of a pattern that repeats every 23.
inline QByteArray pattern(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char('A' + i % 23);
    return b;
}
