#pragma once

#include "sim/controllersim.h"

#include <memory>
#include <vector>

// Simulated controllers on pseudo-terminals, linked into a port map folder; they answer on the test's
// own event loop while the console waits.
class SimHarness {
public:
    explicit SimHarness(const QString &portsFolder) : m_folder(portsFolder) { }

    ControllerSim &add(int comPort, SimOptions options = {})
    {
        auto sim = std::make_unique<ControllerSim>(std::move(options));
        sim->open(m_folder, comPort);
        m_sims.push_back(std::move(sim));
        return *m_sims.back();
    }

    static SimOptions withSensor(int unit, QByteArray battery, QByteArray raw, QByteArray nid = "017")
    {
        SimOptions o;
        o.nid = nid;
        o.sensors.insert(unit, SimSensor { battery, raw, false });
        return o;
    }

private:
    QString m_folder;
    std::vector<std::unique_ptr<ControllerSim>> m_sims;
};
