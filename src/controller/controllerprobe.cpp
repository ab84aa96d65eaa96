/*
 * Runs the probe as a chain of callbacks: each handler sends the next command only when the
 * previous reply passed its test, so the first failed test ends the chain with nothing. The echo
 * flag reported comes from the third exchange alone.
 */
#include "controller/controllerprobe.h"

#include "controller/controllerexchange.h"
#include "controller/controllerscan.h"

ControllerProbe::ControllerProbe(ControllerExchange &exchange, Done done)
    : m_exchange(exchange), m_done(std::move(done))
{
}

void ControllerProbe::start()
{
    // The lambdas capture this, so the probe must live until m_done has been called.
    m_exchange.ask("AT", [this](const ExchangeResult &at) {
        if (!scanreplies::answersAt(at.reply))
            return m_done(std::nullopt);
        m_exchange.ask("ATI1", [this](const ExchangeResult &modem) {
            if (!scanreplies::namesRadioModem(modem.reply))
                return m_done(std::nullopt);
            m_exchange.ask("ATS104?", [this](const ExchangeResult &id) {
                const auto nid = scanreplies::networkId(id.reply);
                if (!nid)
                    return m_done(std::nullopt);
                m_done(ProbedController { *nid, id.echoed });
            });
        });
    });
}
