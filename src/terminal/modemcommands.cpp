// Dialing a modem and the port's line property commands.
#include "frmTerminal.h"
#include "ui_frmTerminal.h"

#include "common/codepage.h"
#include "common/failurenote.h"
#include "common/numeric.h"
#include "common/prompter.h"
#include "link/serialport.h"

#include <QLabel>

namespace {

const QString kDefaultNumber = QStringLiteral("5550123");

void tellFailure(const QString &text)
{
    Prompter::tell(text, Prompter::Icon::Exclamation);
}

// A 16-bit value as the input box offers it: a leading blank for zero and positive values.
QString boxNumber(qint16 v)
{
    return v >= 0 ? QLatin1Char(' ') + QString::number(v) : QString::number(v);
}

} // namespace

void frmTerminal::Dial()
{
    const auto number = Prompter::current().input(QStringLiteral("Enter Phone Number:"),
                                                  QStringLiteral("Dial Number"), kDefaultNumber);
    if (!number || number->isEmpty())
        return;
    if (!m_port->PortOpen())
        mnuOpen_Click();
    if (!m_port->PortOpen())
        return;
    setCommand(ui->mnuHangUp, true);
    FailureNote note; // Dial reports nothing of its own
    note.attempt(
        [&] { m_port->Output(codepage::encode(QStringLiteral("ATDT") + *number + QStringLiteral("\r\n"))); });
    StartConnectClock();
}

void frmTerminal::HangUp()
{
    FailureNote note;
    note.attempt([&] { m_port->Output("ATH"); });
    // Pulse DTR and leave it as it was. A line with no DTR at all (a pseudo-terminal) has nothing to pulse:
    // that is no failure of the hang-up.
    const bool dtr = m_port->DTREnable();
    for (bool level : { true, false, dtr }) {
        try {
            m_port->setDTREnable(level);
        } catch (const SerialError &e) {
            if (e.unsupported())
                break;
            note.remember(QString::fromUtf8(e.what()));
        }
    }
    setCommand(ui->mnuHangUp, false);
    if (m_port->PortOpen())
        note.attempt([&] { m_port->setPortOpen(false); });
    if (note.failed())
        tellFailure(note.text());
    setCommand(ui->mnuSendText, false);
    setCommand(ui->mnuDial, true);
    setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: "));
    ui->mnuOpen->setChecked(false);
    showLamp(false);
    StopConnectClock();
    setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
}

void frmTerminal::mnuDTREnable_Click()
{
    FailureNote note;
    note.attempt([&] { m_port->setDTREnable(!m_port->DTREnable()); });
    // A line that cannot carry DTR says so; the check mark keeps showing the value the port holds.
    if (note.failed())
        tellFailure(note.text());
    ui->mnuDTREnable->setChecked(m_port->DTREnable());
}

void frmTerminal::showLineState(const QString &label)
{
    try {
        const bool on = label == QLatin1String("CDHolding") ? m_port->CDHolding()
            : label == QLatin1String("CTSHolding")          ? m_port->CTSHolding()
                                                            : m_port->DSRHolding();
        Prompter::tell(label + QStringLiteral(" = ")
                           + (on ? QStringLiteral("True") : QStringLiteral("False")),
                       Prompter::Icon::None);
    } catch (const SerialError &e) {
        // The port cannot read the line (closed, or a line without modem signals): say why, not a guess.
        tellFailure(QString::fromUtf8(e.what()));
    }
}

void frmTerminal::askLineProperty(const QString &property)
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
    const auto answer = Prompter::current().input(a.prompt, property, boxNumber((m_port.get()->*a.get)()));
    if (!answer || answer->isEmpty())
        return;
    FailureNote note;
    note.attempt([&] {
        const auto value = numeric::toInt16(numeric::leadingValue(*answer));
        if (!value)
            throw SerialError(QStringLiteral("Overflow"));
        (m_port.get()->*a.set)(*value);
    });
    if (note.failed())
        tellFailure(note.text());
}

void frmTerminal::mnuParRep_Click()
{
    const auto answer = Prompter::current().input(QStringLiteral("Enter Replace Character"),
                                                  QStringLiteral("ParityReplace"), m_port->ParityReplace());
    FailureNote note;
    note.attempt([&] { m_port->setParityReplace(answer ? answer->left(1) : QString()); });
    if (note.failed())
        tellFailure(note.text());
}
