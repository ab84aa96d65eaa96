#pragma once

#include <QByteArrayList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QSocketNotifier;

// A sensor a simulated controller can reach.
struct SimSensor {
    QByteArray battery = "0"; // value of the battery reply: 1 means low
    QByteArray raw = "1500"; // raw analog temperature reading
    bool locator = false;
};

struct SimOptions {
    QByteArray nid = "017";
    QByteArray modemName = "Xecom XE900S Radio Modem";
    bool echo = true; // echo each command line
    int delayMs = 0; // before each answer
    int sorryBeforeSuccess = 0; // "SORRY" answers to sensor commands before one succeeds
    bool silent = false; // answer nothing at all
    bool noCrLf = false; // answers without CR LF
    int driftCounts = 0; // a raw temperature moves by up to this much before each answer to it
    QMap<int, SimSensor> sensors; // by unit ID
};

// A radio controller on a pseudo-terminal, linked as COMn in a port map folder, answering as the real
// one: the modem's AT dialogue and the sensor commands AT#I<unit>D0?, A0?, D1=1 and D1=0.
class ControllerSim : public QObject {
    Q_OBJECT
public:
    explicit ControllerSim(SimOptions options = {}, QObject *parent = nullptr);
    ~ControllerSim() override;

    // Opens the pseudo-terminal and links it as `folder`/COM`comPort`. Throws std::runtime_error.
    void open(const QString &folder, int comPort);
    QString devicePath() const { return m_device; }
    // The line's settings as whoever opened the device last set them: "9600,n,8,1", with flow control
    // after it (",x" Xon/Xoff, ",r" RTS/CTS) when there is one. Empty when the line cannot be read.
    QString lineSettings() const;

    SimOptions &options() { return m_options; }
    // Command lines received, without their CR.
    const QByteArrayList &received() const { return m_received; }
    // Replaces the answer to a command line (echo included) when it gives one.
    void setResponder(std::function<std::optional<QByteArray>(const QByteArray &command)> responder);
    void write(const QByteArray &bytes);

    QByteArray answerFor(const QByteArray &command);

signals:
    void commandReceived(const QByteArray &command);

private:
    void onReadable();
    void onWritable();
    void handle(const QByteArray &command);
    QByteArray sensorAnswer(const QByteArray &command);

    SimOptions m_options;
    int m_master = -1;
    int m_slave = -1; // held open so the line never hangs up between the console's sessions
    QString m_device;
    QString m_link;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    QByteArray m_out;
    QByteArrayList m_received;
    int m_sorries = 0;
    std::function<std::optional<QByteArray>(const QByteArray &)> m_responder;
};
