#pragma once

#include "benchtime.h"
#include "common/appfolder.h"
#include "common/prompter.h"

#include <QDir>
#include <QTemporaryDir>

namespace bench {

// Headless windows, and a program folder and port map folder of the benchmark's own, so that no file or
// device of the machine is touched. Made before the application object.
class Sandbox {
public:
    Sandbox()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        appfolder::set(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
    }
    QString ports() const { return dir.filePath(QStringLiteral("ports")); }

private:
    QTemporaryDir dir;
};

// Answers every box at once with its first button; a message nobody expected is printed.
class Answering : public Prompter {
public:
    explicit Answering(bool expected = true) : m_expected(expected) { Prompter::install(this); }
    ~Answering() override { Prompter::install(nullptr); }
    Answer message(const Message &m) override
    {
        if (!m_expected)
            qWarning("unexpected message: %s", qPrintable(m.text));
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(const FileDialog &) override { return {}; }

private:
    bool m_expected;
};

} // namespace bench
