/*
 * Prints the port table for the ports command. Network ports from the port map are all tried at
 * once and reported as answering or not. Every other COM number up to PortDirectory's highest is
 * described with its device, what names it, its description and its holder. Devices this user may
 * not open are reported on err, with advice once for the first. Then the numbers new adapters will
 * get are listed, and the directory's plan is passed to its report.
 */
#include "portlist.h"

#include "poll/run/errorline.h"
#include "ports/networkports.h"
#include "ports/portaccess.h"
#include "ports/portdirectory.h"
#include "ports/portholder.h"
#include "serial/networkserialport.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace portlist {

namespace {

    // Whether each network port's far end takes a connection now, and if not, why. They are all tried at
    // once: a far end that is slow to answer holds the others no longer than itself.
    QMap<int, QStringList> networkRows(const QMap<int, networkports::Address> &ports)
    {
        // Each attempt sits behind a unique_ptr so its callback can keep a pointer to it while the
        // map fills.
        struct Attempt {
            NetworkSerialPort port;
            std::optional<SerialError> failure;
        };
        std::map<int, std::unique_ptr<Attempt>> attempts;
        // Counts the opens still outstanding; the callback that brings it to zero quits the loop.
        int pending = 0;
        QEventLoop loop;
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            auto &a = attempts[it.key()] = std::make_unique<Attempt>();
            a->port.setCommPort(static_cast<qint16>(it.key()));
            a->port.setNextAddress(it.value());
            ++pending;
            a->port.openInBackground([&, a = a.get()](const std::optional<SerialError> &failure) {
                a->failure = failure;
                if (--pending == 0)
                    loop.quit();
            });
        }
        // With no network ports no callback would quit the loop, so it is not entered.
        if (pending > 0)
            loop.exec();

        QMap<int, QStringList> rows;
        for (const auto &[n, a] : attempts) {
            // The port is set closed before its row is built, whether or not it answered.
            a->port.setPortOpen(false);
            QString answer = QStringLiteral("answers");
            QString holder = QStringLiteral("-");
            // An in-use failure keeps "answers" in its row, since the far end did take a
            // connection, and names another client as its holder.
            if (a->failure && a->failure->inUse()) {
                holder = QStringLiteral("another client");
            } else if (a->failure) {
                answer = QStringLiteral("does not answer: ") + QString::fromUtf8(a->failure->what());
            }
            rows.insert(n,
                        { QStringLiteral("COM%1").arg(n), ports.value(n).text(), networkports::filePath(),
                          answer, holder });
        }
        return rows;
    }

} // namespace

void print(QTextStream &out, QTextStream &err)
{
    QStringList refused;
    QList<QStringList> rows { { QStringLiteral("Port"), QStringLiteral("Device"), QStringLiteral("Named by"),
                                QStringLiteral("Description"), QStringLiteral("In use by") } };
    const PortDirectory directory;
    const networkports::MapFile network = networkports::read();
    for (const QString &problem : network.problems)
        out << problem << '\n';
    // Network ports come first, then every other number from 1 to kHighestNumbered; the sort
    // merges them, and map ports above that range are still listed.
    QList<int> numbers = network.ports.keys();
    for (int n = 1; n <= PortDirectory::kHighestNumbered; ++n)
        if (!network.ports.contains(n))
            numbers.append(n);
    std::sort(numbers.begin(), numbers.end());
    const QMap<int, QStringList> networkAnswers = networkRows(network.ports);
    for (int n : std::as_const(numbers)) {
        if (network.ports.contains(n)) {
            rows.append(networkAnswers.value(n));
            continue;
        }
        const PortDirectory::Description d = directory.describe(n);
        // A number is skipped when nothing maps it, or when there is no map folder and no device
        // stands behind its name.
        if (d.target.isEmpty() || (directory.mapFolder().isEmpty() && d.device.isEmpty()))
            continue; // nothing mapped, or a platform name with no device behind it
        QString holder = QStringLiteral("-");
        if (!d.device.isEmpty()) {
            const auto h = portholder::holderOf(d.device);
            // A device that no program holds shows "no"; a number with no device keeps "-".
            holder = h ? h->text() : QStringLiteral("no");
            // Each refused device gets its own error line; the advice afterwards is given only
            // once, for the first of them.
            if (const auto why = portaccess::refusal(d.device)) {
                errorLine(err, QStringLiteral("COM%1 (%2): %3").arg(n).arg(d.device, *why));
                refused << d.device;
            }
        }
        rows.append({ QStringLiteral("COM%1").arg(n), d.device.isEmpty() ? QStringLiteral("-") : d.device,
                      d.target,
                      d.device.isEmpty() ? QStringLiteral("not plugged in")
                                         : (d.about.isEmpty() ? QStringLiteral("-") : d.about),
                      holder });
    }
    if (!refused.isEmpty())
        errorLine(err, portaccess::adviceOnce(refused.first()));
    const PortDirectory::Numbering news = directory.plan();
    // One row means only the header, so with no new adapters to number either there is nothing to
    // show.
    if (rows.size() == 1 && news.numbered.isEmpty() && news.unplaced.isEmpty()) {
        out << "No serial ports: plug in an adapter, or map one by hand (see README, \"Serial ports\").\n";
        return;
    }
    // The header has five cells, as every row built above does, so its size fixes the column
    // count.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : std::as_const(rows))
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    for (const QStringList &row : std::as_const(rows)) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        out << line << '\n';
    }
    for (const PortDirectory::Numbered &n : news.numbered)
        out << QStringLiteral("New: %1 will be COM%2 when a program opens ports\n")
                   .arg(n.device)
                   .arg(n.comPort);
    directory.report(news);
}

} // namespace portlist
