#include "sensorlist.h"

#include "registrystate.h"

#include <QListWidget>

#include <algorithm>
#include <numeric>

namespace {

// Rows order by name without regard to case; rows with equal names keep the table's order.
class SensorRow : public QListWidgetItem
{
public:
    SensorRow(const QString &name, int index) : QListWidgetItem(name) { setData(Qt::UserRole, index); }
    bool operator<(const QListWidgetItem &other) const override
    {
        const int c = text().compare(other.text(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : data(Qt::UserRole).toInt() < other.data(Qt::UserRole).toInt();
    }
};

} // namespace

void FillSensorList(QListWidget *lstsensors)
{
    lstsensors->setUpdatesEnabled(false);
    lstsensors->setSortingEnabled(false);
    lstsensors->clear();

    // Sorted once, on case-folded names, and added in that order: the list does not re-sort per row.
    const int count = globals::SensorCount();
    std::vector<QString> keys(count);
    for (int i = 0; i < count; ++i)
        keys[i] = globals::Sensors[i + 1].sname.toCaseFolded();
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    for (int i : order)
        lstsensors->addItem(new SensorRow(globals::Sensors[i + 1].sname, i + 1));

    lstsensors->setSortingEnabled(true);
    lstsensors->setUpdatesEnabled(true);
    if (count > 0)
        lstsensors->setCurrentRow(0);
}

int selectedSensorIndex(const QListWidget *lstsensors)
{
    const QListWidgetItem *row = lstsensors->currentItem();
    return row && row->isSelected() ? row->data(Qt::UserRole).toInt() : 0;
}
