#include "controller/controllerprobe.h"

#include "common/timeouts.h"
#include "controller/controllerscan.h"
#include "controller/replywait.h"

ControllerProbe::ControllerProbe(SerialPort &port, std::function<void(std::optional<QString>)> done)
    : m_exchange(port), m_done(std::move(done))
{
}

void ControllerProbe::ask(const QByteArray &command, const std::function<void(const QByteArray &)> &then)
{
    m_exchange.ask(command, timeouts::scanMs(), { replymarkers::kOkLine },
                   [then](const EchoExchange::Answer &a) { then(a.reply); });
}

void ControllerProbe::start()
{
    ask("AT", [this](const QByteArray &at) {
        if (!scanreplies::answersAt(at))
            return m_done(std::nullopt);
        ask("ATI1", [this](const QByteArray &modem) {
            if (!scanreplies::namesRadioModem(modem))
                return m_done(std::nullopt);
            ask("ATS104?", [this](const QByteArray &id) { m_done(scanreplies::networkId(id)); });
        });
    });
}
