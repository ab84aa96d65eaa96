#include "sensorlist.h"

#include "registrystate.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>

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

    // The names' numbers from 0 in the list's order; equal names in the order they were added.
    std::vector<int> order() const
    {
        const int count = static_cast<int>(m_start.size()) - 1;
        // Each name is sorted first by sixteen bytes of its text taken as two numbers, compares without a
        // call; only names equal in those are compared whole. The bytes are taken after the start that
        // every name shares ("Sensor "), which would tell none of them apart.
        size_t common = count > 0 ? length(0) : 0;
        for (int i = 1; i < count && common > 0; ++i) {
            const size_t n = std::min(common, length(i));
            common = static_cast<size_t>(std::mismatch(text(0), text(0) + n, text(i)).first - text(0));
        }
        common &= ~size_t(1); // whole code units
        struct Entry {
            quint64 high;
            quint64 low;
            int name;
        };
        const auto bytesAt = [&](int i, size_t from) {
            quint64 key = 0; // big-endian, so that it orders as memcmp does; a shorter name padded with zeros
            for (size_t b = from; b < from + 8; ++b)
                key = key << 8 | (b < length(i) ? text(i)[b] : 0u);
            return key;
        };
        std::vector<Entry> entries(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            entries[static_cast<size_t>(i)] = { bytesAt(i, common), bytesAt(i, common + 8), i };
        const size_t rest = common + 16;
        std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low != b.low)
                return a.low < b.low;
            // Equal over the sixteen bytes: the rest decides, then the length, then the order of adding.
            const size_t na = length(a.name) > rest ? length(a.name) - rest : 0;
            const size_t nb = length(b.name) > rest ? length(b.name) - rest : 0;
            const int c = std::memcmp(text(a.name) + rest, text(b.name) + rest, std::min(na, nb));
            if (c != 0)
                return c < 0;
            if (length(a.name) != length(b.name))
                return length(a.name) < length(b.name);
            return a.name < b.name;
        });
        std::vector<int> out(static_cast<size_t>(count));
        for (size_t r = 0; r < out.size(); ++r)
            out[r] = entries[r].name;
        return out;
    }

private:
    size_t length(int i) const
    {
        return m_start[static_cast<size_t>(i) + 1] - m_start[static_cast<size_t>(i)];
    }
    const unsigned char *text(int i) const { return m_text.data() + m_start[static_cast<size_t>(i)]; }

    std::vector<unsigned char> m_text;
    std::vector<size_t> m_start;
};

// The table's indices from 0, ordered as the list shows them.
std::vector<int> listOrder(int count)
{
    FoldedNames keys(count);
    for (int i = 0; i < count; ++i)
        keys.add(globals::Sensors[i + 1].sname);
    keys.close();
    return keys.order();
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
