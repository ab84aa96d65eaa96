#include "sensorlist.h"

#include "shell/globals.h"

#include <QListWidget>

namespace {

// Rows order by name without regard to case; rows with equal names keep the table's order.
class SensorRow : public QListWidgetItem
{
public:
    SensorRow(const QString &name, int index) : QListWidgetItem(name), m_index(index)
    {
        setData(Qt::UserRole, index);
    }
    bool operator<(const QListWidgetItem &other) const override
    {
        const int c = text().compare(other.text(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : m_index < static_cast<const SensorRow &>(other).m_index;
    }

private:
    int m_index;
};

} // namespace

void FillSensorList(QListWidget *lstsensors)
{
    lstsensors->setUpdatesEnabled(false);
    lstsensors->setSortingEnabled(false);
    lstsensors->clear();
    const int count = globals::SensorCount();
    for (int i = 1; i <= count; ++i)
        lstsensors->addItem(new SensorRow(globals::Sensors[i].sname, i));
    // Sorted once, not at every row.
    lstsensors->setSortingEnabled(true);
    lstsensors->sortItems(Qt::AscendingOrder);
    lstsensors->setUpdatesEnabled(true);
    if (count > 0)
        lstsensors->setCurrentRow(0);
}

int selectedSensorIndex(const QListWidget *lstsensors)
{
    const QListWidgetItem *row = lstsensors->currentItem();
    return row && row->isSelected() ? row->data(Qt::UserRole).toInt() : 0;
}
