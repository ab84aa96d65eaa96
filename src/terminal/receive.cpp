// The terminal's port notification: received data, line events and line errors.
#include "frmTerminal.h"

#include "commevents.h"
#include "common/prompter.h"
#include "link/serialport.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

void frmTerminal::OnComm()
{
    const qint16 code = m_port->CommEvent();
    // Each notification shows its own text only: a held text would come back with every receipt.
    EventMessage.clear();
    ErrorMessage.clear();
    switch (commevents::kindOf(code)) {
    case commevents::Kind::None:
        break;
    case commevents::Kind::Data: {
        QByteArray bytes;
        try {
            bytes = m_port->Input();
        } catch (const SerialError &e) {
            Prompter::tell(QString::fromUtf8(e.what()), Prompter::Icon::None);
        }
        m_display.show(*m_area, bytes, &m_log);
        break;
    }
    case commevents::Kind::Event:
        EventMessage = commevents::textOf(code);
        break;
    case commevents::Kind::Error:
        ErrorMessage = commevents::textOf(code);
        break;
    }

    if (!EventMessage.isEmpty()) {
        setPanel(QStringLiteral("Status"), QStringLiteral("Status: ") + EventMessage);
        Timer2->start();
    } else if (!ErrorMessage.isEmpty()) {
        setPanel(QStringLiteral("Status"), QStringLiteral("Status: ") + ErrorMessage);
        QApplication::beep();
        const auto answer = Prompter::ask({ ErrorMessage, commevents::errorQuestionTitle(),
                                            Prompter::Icon::None, Prompter::Buttons::OkCancel, 0 });
        if (answer == Prompter::Answer::Cancel) {
            try {
                m_port->setPortOpen(false);
            } catch (const SerialError &) {
            }
            followPort(); // the window shows the port it has
        }
        Timer2->start();
    }
}
