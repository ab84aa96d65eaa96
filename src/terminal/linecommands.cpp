#include "linecommands.h"

#include "common/failurenote.h"
#include "common/numeric.h"
#include "common/prompter.h"
#include "serial/serialport.h"

#include <QHash>

namespace linecommands {

namespace {
    // A 16-bit value as the input box offers it: a leading blank for zero and positive values.
    QString boxNumber(qint16 v)
    {
        return v >= 0 ? QLatin1Char(' ') + QString::number(v) : QString::number(v);
    }
} // namespace

bool toggleDTR(SerialPort &port)
{
    FailureNote note;
    note.attempt([&] { port.setDTREnable(!port.DTREnable()); });
    // A line that cannot carry DTR says so; the check mark keeps showing the value the port holds.
    note.check();
    return port.DTREnable();
}

void showLineState(SerialPort &port, const QString &label)
{
    FailureNote note;
    note.attempt([&] {
        const bool on = label == QLatin1String("CDHolding") ? port.CDHolding()
            : label == QLatin1String("CTSHolding")          ? port.CTSHolding()
                                                            : port.DSRHolding();
        Prompter::tell(label + QStringLiteral(" = ")
                           + (on ? QStringLiteral("True") : QStringLiteral("False")),
                       Prompter::Icon::None);
    });
    // The port cannot read the line (closed, or a line without modem signals): say why, not a guess.
    note.check();
}

void askLineProperty(SerialPort &port, const QString &property)
{
    struct Access {
        QString prompt;
        qint16 (SerialPort::*get)() const;
        void (SerialPort::*set)(qint16);
    };
    static const QHash<QString, Access> access = {
        { QStringLiteral("InputLen"),
          { QStringLiteral("Enter New InputLen:"), &SerialPort::InputLen, &SerialPort::setInputLen } },
        { QStringLiteral("RThreshold"),
          { QStringLiteral("Enter New RThreshold:"), &SerialPort::RThreshold, &SerialPort::setRThreshold } },
        { QStringLiteral("SThreshold"),
          { QStringLiteral("Enter New SThreshold Value"), &SerialPort::SThreshold,
            &SerialPort::setSThreshold } },
    };
    const Access a = access.value(property);
    const auto answer = Prompter::current().input(a.prompt, property, boxNumber((port.*a.get)()));
    if (!answer || answer->isEmpty())
        return;
    FailureNote note;
    note.attempt([&] {
        const auto value = numeric::toInt16(numeric::leadingValue(*answer));
        if (!value)
            throw SerialError(QStringLiteral("Overflow"));
        (port.*a.set)(*value);
    });
    note.check();
}

void askParityReplace(SerialPort &port)
{
    const auto answer = Prompter::current().input(QStringLiteral("Enter Replace Character"),
                                                  QStringLiteral("ParityReplace"), port.ParityReplace());
    FailureNote note;
    note.attempt([&] { port.setParityReplace(answer ? answer->left(1) : QString()); });
    note.check();
}

} // namespace linecommands
