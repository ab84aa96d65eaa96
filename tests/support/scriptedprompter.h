#pragma once

#include "common/prompter.h"

#include <QList>
#include <QQueue>
#include <functional>

// Records every box the program asks for and answers from a script. With the script empty, a message is
// answered with its default button.
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        QString text;
        QString title; // as the box shows it
        Icon icon;
        Buttons buttons;
        int defaultButton;
    };

    ScriptedPrompter() { Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(nullptr); }

    Answer message(const Message &m) override
    {
        asked.append(
            { m.text, m.title.isEmpty() ? applicationTitle() : m.title, m.icon, m.buttons, m.defaultButton });
        if (onMessage)
            onMessage(asked.last());
        if (!answers.isEmpty())
            return answers.dequeue();
        static const QList<Answer> ok = { Answer::Ok, Answer::Cancel };
        static const QList<Answer> ync = { Answer::Yes, Answer::No, Answer::Cancel };
        static const QList<Answer> yn = { Answer::Yes, Answer::No };
        static const QList<Answer> ari = { Answer::Abort, Answer::Retry, Answer::Ignore };
        static const QList<Answer> rc = { Answer::Retry, Answer::Cancel };
        switch (m.buttons) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::YesNoCancel: return ync.value(m.defaultButton);
        case Buttons::YesNo: return yn.value(m.defaultButton);
        case Buttons::OkCancel: return ok.value(m.defaultButton);
        case Buttons::AbortRetryIgnore: return ari.value(m.defaultButton);
        case Buttons::RetryCancel: return rc.value(m.defaultButton);
        }
        return Answer::Ok;
    }

    std::optional<QString> input(const QString &prompt, const QString &title, const QString &value) override
    {
        asked.append({ prompt, title, Icon::None, Buttons::OkCancel, 0 });
        inputDefaults << value;
        if (onMessage)
            onMessage(asked.last());
        return inputs.isEmpty() ? std::nullopt : inputs.dequeue();
    }

    QString openFile(const FileDialog &d) override
    {
        asked.append({ QString(), d.title, Icon::None, Buttons::OkCancel, 0 });
        dialogs << d;
        return files.isEmpty() ? QString() : files.dequeue();
    }

    // The answers to the next messages, in order, in place of any left.
    void script(std::initializer_list<Answer> next)
    {
        answers.clear();
        for (Answer a : next)
            answers.enqueue(a);
    }

    QStringList texts() const
    {
        QStringList t;
        for (const Asked &a : asked)
            t << a.text;
        return t;
    }

    QList<Asked> asked;
    QQueue<Answer> answers;
    QQueue<std::optional<QString>> inputs;
    QQueue<QString> files;
    QStringList inputDefaults; // the value each input box offered
    QList<FileDialog> dialogs; // each file dialog as it was asked for
    std::function<void(const Asked &)> onMessage; // runs while the box would be open
};
