#include "sensorlist.h"

#include "registrystate.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Rows order by name without regard to case; rows with equal names keep the table's order. The name and
// the sensor's index are kept in the row itself rather than among the item's roles: 32767 rows are made
// at each fill.
class SensorRow : public QListWidgetItem {
public:
    SensorRow(const QString &name, int index) : m_name(name), m_index(index) { }
    // Another sensor for this row, without telling the list (the fill tells it of all rows at once).
    void show(const QString &name, int index)
    {
        m_name = name;
        m_index = index;
    }
    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return m_name;
        case Qt::UserRole: return m_index;
        default: return QListWidgetItem::data(role);
        }
    }
    void setData(int role, const QVariant &value) override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            m_name = value.toString();
        else if (role == Qt::UserRole)
            m_index = value.toInt();
        QListWidgetItem::setData(role, value); // tells the list
    }
    bool operator<(const QListWidgetItem &other) const override
    {
        const int c = m_name.compare(other.text(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : m_index < other.data(Qt::UserRole).toInt();
    }

private:
    QString m_name;
    int m_index;
};

// The names as the list orders them: case-folded, by UTF-16 code units. Each name's folded text is kept
// as big-endian code units in one block, so that memcmp orders them as the code units do. Plain ASCII
// names, nearly all of them, are folded on the way in; only the others are folded by QString.
class FoldedNames {
public:
    explicit FoldedNames(int count)
    {
        m_start.reserve(static_cast<size_t>(count) + 1);
        m_text.reserve(static_cast<size_t>(count) * 32);
    }
    void add(const QString &name)
    {
        m_start.push_back(m_text.size());
        const bool ascii
            = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
        const QString folded = ascii ? QString() : name.toCaseFolded();
        for (QChar c : ascii ? name : folded) {
            char16_t u = c.unicode();
            if (ascii && u >= u'A' && u <= u'Z')
                u = char16_t(u + (u'a' - u'A'));
            m_text.push_back(static_cast<unsigned char>(u >> 8));
            m_text.push_back(static_cast<unsigned char>(u & 0xff));
        }
    }
    void close() { m_start.push_back(m_text.size()); }
    bool less(int a, int b) const
    {
        const size_t na = m_start[a + 1] - m_start[a];
        const size_t nb = m_start[b + 1] - m_start[b];
        const int c = std::memcmp(m_text.data() + m_start[a], m_text.data() + m_start[b], std::min(na, nb));
        return c != 0 ? c < 0 : na < nb;
    }

private:
    std::vector<unsigned char> m_text;
    std::vector<size_t> m_start;
};

} // namespace

namespace {

// The table's indices from 0, ordered as the list shows them.
std::vector<int> listOrder(int count)
{
    FoldedNames keys(count);
    for (int i = 0; i < count; ++i)
        keys.add(globals::Sensors[i + 1].sname);
    keys.close();
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys.less(a, b); });
    return order;
}

// Whether every row is one this fill made: such rows can show another sensor.
bool allSensorRows(const QListWidget *list)
{
    for (int r = 0; r < list->count(); ++r) {
        if (!dynamic_cast<SensorRow *>(list->item(r)))
            return false;
    }
    return true;
}

} // namespace

void FillSensorList(QListWidget *lstsensors)
{
    // Every row is one line of one font, so one row's size is every row's: the list lays out 32767 rows
    // without measuring each name's text.
    lstsensors->setUniformItemSizes(true);
    lstsensors->setUpdatesEnabled(false);
    lstsensors->setSortingEnabled(false);

    // Sorted once, on case-folded names, and put in that order: the list does not re-sort per row.
    const int count = globals::SensorCount();
    const std::vector<int> order = listOrder(count);
    lstsensors->selectionModel()->reset();
    if (!allSensorRows(lstsensors))
        lstsensors->clear();
    {
        // The rows change as one change, as a model's reset: told one row at a time, the view and the
        // selection would take 32767 notices. Nothing holds a row meanwhile: the selection is cleared.
        const QSignalBlocker quiet(lstsensors->model());
        // A fill after a save finds about as many rows as it needs: they show the new sensors in place,
        // which costs far less than deleting every row and making it again.
        while (lstsensors->count() > count)
            delete lstsensors->item(lstsensors->count() - 1);
        const int kept = lstsensors->count();
        for (int r = 0; r < count; ++r) {
            const int i = order[static_cast<size_t>(r)];
            if (r < kept)
                static_cast<SensorRow *>(lstsensors->item(r))->show(globals::Sensors[i + 1].sname, i + 1);
            else
                lstsensors->addItem(new SensorRow(globals::Sensors[i + 1].sname, i + 1));
        }
    }
    lstsensors->reset();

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
