// Text file transmission: the file goes out in chunks the size of the port's output buffer, each after
// the previous one has left, while frmCancelSend offers Cancel.
#include "frmTerminal.h"
#include "ui_frmTerminal.h"

#include "common/prompter.h"
#include "frmCancelSend.h"
#include "globals.h"
#include "link/serialport.h"
#include "outputdrain.h"

#include <QFile>
#include <QFileInfo>

void frmTerminal::TransmitTextFile()
{
    setCommand(ui->mnuSendText, false);
    const Prompter::FileDialog dialog { QStringLiteral("Send Text File"),
                                        QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"),
                                        QStringLiteral("LOG"), QStringLiteral("OpenLog") };
    QString path;
    for (;;) {
        path = Prompter::current().openFile(dialog);
        if (path.isEmpty()) {
            setCommand(ui->mnuSendText, true);
            return;
        }
        if (QFileInfo::exists(path))
            break;
        Prompter::tell(path + QStringLiteral(" not found!"), Prompter::Icon::Exclamation);
    }

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        globals::CancelSend = false;
        if (!m_cancelSend)
            m_cancelSend = new frmCancelSend(this);
        m_cancelSend->setPath(path);
        m_cancelSend->move(geometry().center() - m_cancelSend->rect().center());
        m_cancelSend->show();

        qint64 chunk = m_port->OutBufferSize();
        const qint64 length = file.size();
        qint64 sent = 0;
        bool atEnd = false;
        while (!atEnd && !globals::CancelSend) {
            // The last read asks for one byte past the end, which ends the loop; that byte is not sent.
            if (length - sent <= chunk)
                chunk = length - sent + 1;
            const QByteArray bytes = file.read(chunk);
            atEnd = bytes.size() < chunk;
            sent += bytes.size();
            if (bytes.isEmpty())
                break; // an empty file sends nothing
            try {
                m_port->Output(bytes);
            } catch (const SerialError &e) {
                Prompter::tell(QString::fromUtf8(e.what()), Prompter::Icon::Exclamation);
                break;
            }
            waitForDrain(*m_port, [] { return globals::CancelSend; });
        }
    } else {
        Prompter::tell(file.errorString(), Prompter::Icon::Exclamation);
    }

    // Clean-up, on every way out.
    file.close();
    setCommand(ui->mnuSendText, true);
    globals::CancelSend = true;
    if (m_cancelSend)
        m_cancelSend->hide();
}
