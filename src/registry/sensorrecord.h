#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// One registered sensor: ten text fields, in the order they are stored.
struct SensorRecord {
    QString uid; // "del" marks the record deleted until the next save
    QString nid;
    QString sname;
    QString stype;
    QString deployloc;
    QString deploydate;
    QString batterydate;
    QString serialnumber;
    QString sensorID;
    QString notes;
};

// The registry table, numbered from 1 as the sensor list's item data number it.
class SensorTable {
public:
    static constexpr int kMaxCount = 32767; // the count is a 16-bit signed number

    SensorRecord &operator[](int index) { return m_records[index - 1]; }
    const SensorRecord &operator[](int index) const { return m_records[index - 1]; }
    qint16 count() const { return static_cast<qint16>(m_records.size()); }
    // Appends an empty record and gives its index.
    int grow()
    {
        m_records.emplace_back();
        return count();
    }
    void assign(std::vector<SensorRecord> records) { m_records = std::move(records); }
    const std::vector<SensorRecord> &records() const { return m_records; }

private:
    std::vector<SensorRecord> m_records;
};
