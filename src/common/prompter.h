#pragma once

#include <QString>
#include <optional>

// Every message box, input box and file dialog of the program goes through the current Prompter, with
// its exact text, buttons, icon and title. The real one shows Qt dialogs; tests install a scripted one.
class Prompter {
public:
    enum class Icon { None, Exclamation, Critical, Information, Question };
    enum class Buttons { Ok, YesNoCancel, YesNo, OkCancel, AbortRetryIgnore, RetryCancel };
    enum class Answer { Ok, Yes, No, Cancel, Abort, Retry, Ignore };

    struct Message {
        QString text;
        QString title; // empty: the application title
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        int defaultButton = 0; // index among the buttons, 0 = first
    };

    virtual ~Prompter() = default;
    virtual Answer message(const Message &m) = 0;
    // Text typed, or nothing on Cancel.
    virtual std::optional<QString> input(const QString &prompt, const QString &title, const QString &value)
        = 0;
    // An Open file dialog. The filter is given as pairs "Description|pattern|Description|pattern".
    struct FileDialog {
        QString title;
        QString filter;
        QString defaultSuffix; // added to a name typed without one
        QString objectName; // the dialog's name, as its window names it
    };
    // Path chosen, or empty on Cancel.
    virtual QString openFile(const FileDialog &d) = 0;

    static Prompter &current();
    // Installs `p` (not owned); nullptr goes back to the real dialogs.
    static void install(Prompter *p);

    // Shorthand for a box with an OK button.
    static void tell(const QString &text, Icon icon, const QString &title = QString());
    static Answer ask(const Message &m) { return current().message(m); }
};

// The title boxes bear when they have none of their own.
QString applicationTitle();
void setApplicationTitle(const QString &title);
