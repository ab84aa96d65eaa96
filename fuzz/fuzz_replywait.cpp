// The command exchange's reply wait and value cut over a scripted port: the wait ends at the first
// marker however the bytes are split into arrivals, keeps a bounded reply, and the value cut of a
// well-formed reply is the value sent.
#include "fuzzcheck.h"
#include "controller/commandexchange.h"
#include "controller/replywait.h"
#include "serial/serialport.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// Hands out the input a piece at a time.
class ScriptedPort : public SerialPort
{
public:
    QList<QByteArray> pieces;
    qint16 CommPort() const override { return 1; }
    void setCommPort(qint16) override { }
    QString Settings() const override { return QStringLiteral("9600,n,8,1"); }
    void setSettings(const QString &) override { }
    bool PortOpen() const override { return true; }
    void setPortOpen(bool) override { }
    void Output(const QByteArray &) override { }
    // Each piece is an arrival: the next one is announced as the line would.
    QByteArray Input() override
    {
        if (pieces.isEmpty())
            return QByteArray();
        const QByteArray piece = pieces.takeFirst();
        if (!pieces.isEmpty())
            QMetaObject::invokeMethod(this, [this] { emit dataArrived(); }, Qt::QueuedConnection);
        return piece;
    }
    qint16 OutBufferCount() const override { return 0; }
    qint16 OutBufferSize() const override { return 512; }
    void setOutBufferSize(qint16) override { }
    qint32 Handshaking() const override { return 0; }
    void setHandshaking(qint32) override { }
    qint16 InputLen() const override { return 0; }
    void setInputLen(qint16) override { }
    qint16 RThreshold() const override { return 0; }
    void setRThreshold(qint16) override { }
    qint16 SThreshold() const override { return 0; }
    void setSThreshold(qint16) override { }
    QString ParityReplace() const override { return QString(); }
    void setParityReplace(const QString &) override { }
    bool DTREnable() const override { return true; }
    void setDTREnable(bool) override { }
    bool CDHolding() const override { return false; }
    bool CTSHolding() const override { return false; }
    bool DSRHolding() const override { return false; }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    ScriptedPort port;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    for (qsizetype at = 0, step = 1 + data[0] % 17; at < all.size(); at += step)
        port.pieces << all.mid(at, step);
    QTimer timer;
    const QByteArrayList markers = { replymarkers::kOkLine, replymarkers::kSorryLine };
    const QByteArray reply = collectReply(port, timer, markers, [&] { return port.pieces.isEmpty(); });
    qsizetype left = 0;
    for (const QByteArray &p : std::as_const(port.pieces))
        left += p.size();
    const qsizetype taken = all.size() - left;
    // What was taken, or its last kMaxReply bytes.
    FUZZ_CHECK(reply == all.mid(qMax<qsizetype>(0, taken - kMaxReply), qMin(taken, kMaxReply)));
    // The wait ended with the arrival that completed the first marker, or took everything.
    qsizetype firstEnd = -1;
    for (const QByteArray &m : markers) {
        const qsizetype at = all.indexOf(m);
        if (at >= 0 && (firstEnd < 0 || at + m.size() < firstEnd))
            firstEnd = at + m.size();
    }
    if (firstEnd >= 0)
        FUZZ_CHECK(taken >= firstEnd && taken < firstEnd + 1 + data[0] % 17);
    else
        FUZZ_CHECK(taken == all.size());

    // The value cut: "command CR LF value CR LF OK CR LF" gives the value back.
    const QByteArray value = all.left(data[0] % 8);
    if (!value.contains("\r\n") && !value.endsWith('\r')) {
        const QByteArray command = "AT#I007A0?";
        FUZZ_CHECK(replyValue(command + "\r\n" + value + "\r\nOK\r\n", command) == value
                   || value.contains(command));
    }
    return 0;
}
