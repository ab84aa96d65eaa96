#pragma once

#include "terminal/sessionquestions.h"

#include <QStringList>

// Records what a session asks and tells, each as "kind: text", and answers as it is set to.
class RecordingQuestions : public SessionQuestions {
public:
    void failed(const QString &text) override { asked << QStringLiteral("failed: ") + text; }
    void unreadable(const QString &text) override { asked << QStringLiteral("unreadable: ") + text; }
    void portLost(const QString &text) override { asked << QStringLiteral("portLost: ") + text; }
    bool keepPortAfter(const QString &lineError) override
    {
        asked << QStringLiteral("keepPortAfter: ") + lineError;
        return keepPort;
    }
    bool retryLogWrite(const QString &failure) override
    {
        asked << QStringLiteral("retryLogWrite: ") + failure;
        return retries-- > 0;
    }
    Stuck outputStuck() override
    {
        asked << QStringLiteral("outputStuck");
        return stuck;
    }

    QStringList asked;
    bool keepPort = true;
    int retries = 0; // Retry this many times, then Cancel
    Stuck stuck = Stuck::Ignore;
};
