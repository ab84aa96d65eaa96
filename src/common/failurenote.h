#pragma once

#include "prompter.h"

#include <QString>
#include <exception>

// For commands that carry on step by step after a failure: each step is attempted, the first failure is
// remembered with its text, and the command checks it where it chooses.
class FailureNote {
public:
    // Runs `step`; a failure it throws is noted, not passed on. Returns whether the step succeeded.
    template<class Step> bool attempt(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const std::exception &e) {
            remember(QString::fromUtf8(e.what()));
            return false;
        }
    }

    // Notes a failure found without an exception.
    void remember(const QString &text)
    {
        if (!m_failed) {
            m_failed = true;
            m_text = text;
        }
    }

    bool failed() const { return m_failed; }
    QString text() const { return m_text; }

    // The check of a command: shows a remembered failure's text (exclamation icon, OK button) and returns
    // whether none was remembered.
    bool check() const
    {
        if (m_failed)
            Prompter::tell(m_text, Prompter::Icon::Exclamation);
        return !m_failed;
    }

private:
    bool m_failed = false;
    QString m_text;
};
