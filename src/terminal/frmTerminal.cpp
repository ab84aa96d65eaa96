#include "frmTerminal.h"
#include "ui_frmTerminal.h"

#include "clock.h"
#include "common/codepage.h"
#include "common/failurenote.h"
#include "common/prompter.h"
#include "frmProperties.h"
#include "globals.h"
#include "link/portmap.h"
#include "link/qtserialport.h"
#include "outputdrain.h"
#include "terminalsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <cmath>

// The images live in the terminal library's resources, which a static library must register itself.
static void loadImages()
{
    Q_INIT_RESOURCE(terminal);
}

namespace {

void tellFailure(const QString &text)
{
    Prompter::tell(text, Prompter::Icon::Exclamation);
}

struct ButtonSpec {
    const char *key;
    const char *image;
    const char *tooltip;
    bool separatorBefore;
};
const ButtonSpec kButtons[] = {
    { "OpenLogFile", "openlog", "Open Log File...", true },
    { "CloseLogFile", "closelog", "Close Log File", false },
    { "DialPhoneNumber", "dial", "Dial Phone Number...", true },
    { "HangUpPhone", "hangup", "Hang Up Phone", false },
    { "Properties", "properties", "Properties...", true },
    { "TransmitTextFile", "transmit", "Transmit Text File...", true },
};

struct PanelSpec {
    const char *key;
    const char *text;
    const char *tooltip;
    int width;
};
const PanelSpec kPanels[] = {
    { "Status", "Status:", "Communications Port Status", 96 },
    { "Settings", "Settings:", "Communications Port Settings", 313 },
    { "ConnectTime", "", "Connect Time", 47 },
};

constexpr int kToolBarHeight = 26;
constexpr int kStatusBarHeight = 21;
constexpr int kLampSize = 16;
constexpr qint16 kOutBufferSize = 4096;

// A stored number as the port's integer, halves to the even neighbour; a text that is not a number, or
// one out of range, fails as a refused property value.
qint32 storedNumber(const QString &text, double lowest, double highest)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || v < lowest || v > highest)
        throw SerialError(QStringLiteral("Invalid property value"));
    return static_cast<qint32>(std::nearbyint(v));
}

} // namespace

frmTerminal::frmTerminal(SerialPort *port, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::frmTerminal),
      m_port(port ? port : new QtSerialPort),
      Timer1(new QTimer(this)),
      Timer2(new QTimer(this))
{
    loadImages();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/terminal/icons/connected.png")));
    m_area = std::make_unique<BufferedTextArea>(ui->txtTerm);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &frmTerminal::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &frmTerminal::Timer2_Timer);
    m_port->setObjectName(QStringLiteral("MSComm1"));

    buildToolBar();
    buildStatusBar();
    buildLamps();
    connectMenus();
    new TypedInput(ui->txtTerm, m_area.get(), [this](const QString &text) { return typedKey(text); });
    // The text area holds 8-bit code page text, Latin script only: no shaping is needed to draw it, and
    // a flood lays out half as fast with it.
    QFont font = ui->txtTerm->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    ui->txtTerm->setFont(font);
    m_log.onCloseLog = [this] { CloseLogFile(); };

    // What an operator expects of a terminal's port: every arrival reported (a flood's a few milliseconds'
    // worth at a time), data handed over as bytes,
    // DTR asserted while open, and an output buffer that lets a text file go out at the speed of a fast
    // line (a transmission waits for it to drain after each chunk of its size).
    m_port->setRThreshold(1);
    m_port->setReceivePacing(BufferedTextArea::kReceiptMs);
    m_port->setInputLen(0);
    m_port->setOutBufferSize(kOutBufferSize);
    connect(m_port.get(), &SerialPort::OnComm, this, &frmTerminal::OnComm);
    connect(m_port.get(), &SerialPort::portLost, this, &frmTerminal::portLost);

    load();
}

frmTerminal::~frmTerminal()
{
    try {
        m_port->setPortOpen(false);
    } catch (const SerialError &) {
    }
    delete ui;
}

void frmTerminal::buildToolBar()
{
    ui->tbrToolBar->setFixedHeight(kToolBarHeight);
    ui->tbrToolBar->setIconSize(QSize(16, 16));
    for (const ButtonSpec &b : kButtons) {
        if (b.separatorBefore)
            ui->tbrToolBar->addSeparator();
        QAction *a = ui->tbrToolBar->addAction(
            QIcon(QStringLiteral(":/terminal/icons/%1.png").arg(QLatin1String(b.image))), QString());
        a->setObjectName(QLatin1String(b.key));
        a->setToolTip(QLatin1String(b.tooltip));
        m_buttons.insert(QLatin1String(b.key), a);
    }
    connect(ui->tbrToolBar, &QToolBar::actionTriggered, this,
            [this](QAction *a) { tbrToolBar_ButtonClick(a->objectName()); });
    m_mirror = { { ui->mnuOpenLog, m_buttons["OpenLogFile"] },
                 { ui->mnuCloseLog, m_buttons["CloseLogFile"] },
                 { ui->mnuDial, m_buttons["DialPhoneNumber"] },
                 { ui->mnuHangUp, m_buttons["HangUpPhone"] },
                 { ui->mnuSendText, m_buttons["TransmitTextFile"] } };
    // The buttons start in step with their menu items.
    for (auto it = m_mirror.cbegin(); it != m_mirror.cend(); ++it)
        it.value()->setEnabled(it.key()->isEnabled());
}

void frmTerminal::buildStatusBar()
{
    ui->sbrStatus->setFixedHeight(kStatusBarHeight);
    for (const PanelSpec &p : kPanels) {
        auto *panel = new QLabel(QLatin1String(p.text), ui->sbrStatus);
        panel->setObjectName(QLatin1String(p.key));
        panel->setToolTip(QLatin1String(p.tooltip));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The Settings panel takes what the other two leave (about 313 pixels at the window's own width),
        // so that the bar never holds the window wider than it is.
        const bool fills = qstrcmp(p.key, "Settings") == 0;
        if (fills)
            panel->setMinimumWidth(40);
        else
            panel->setFixedWidth(p.width);
        ui->sbrStatus->addWidget(panel, fills ? 1 : 0);
        m_panels.insert(QLatin1String(p.key), panel);
    }
}

void frmTerminal::buildLamps()
{
    Frame1 = new QWidget(ui->tbrToolBar);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFixedSize(kLampSize, kLampSize);
    auto lamp = [this](const char *name, const char *image) {
        auto *img = new QLabel(Frame1);
        img->setObjectName(QLatin1String(name));
        img->setGeometry(0, 0, kLampSize, kLampSize);
        img->setScaledContents(true);
        img->setPixmap(QPixmap(QStringLiteral(":/terminal/icons/%1.png").arg(QLatin1String(image))));
        img->setToolTip(QStringLiteral("Toggles Port"));
        img->installEventFilter(this);
        return img;
    };
    imgConnected = lamp("imgConnected", "connected");
    imgNotConnected = lamp("imgNotConnected", "notconnected");
}

void frmTerminal::connectMenus()
{
    connect(ui->mnuOpenLog, &QAction::triggered, this, &frmTerminal::OpenLogFile);
    connect(ui->mnuCloseLog, &QAction::triggered, this, &frmTerminal::CloseLogFile);
    connect(ui->mnuSendText, &QAction::triggered, this, &frmTerminal::TransmitTextFile);
    connect(ui->mnuFileExit, &QAction::triggered, this, [this] {
        if (Unload())
            close();
    });
    // The check mark is the port's state, set by the command, never by the click itself.
    connect(ui->mnuOpen, &QAction::triggered, this, [this] { mnuOpen_Click(); });
    connect(ui->mnuProperties, &QAction::triggered, this, &frmTerminal::mnuProperties_Click);
    connect(ui->mnuDial, &QAction::triggered, this, &frmTerminal::Dial);
    connect(ui->mnuHangUp, &QAction::triggered, this, &frmTerminal::HangUp);
    connect(ui->mnuDTREnable, &QAction::triggered, this, &frmTerminal::mnuDTREnable_Click);
    connect(ui->mnuHCD, &QAction::triggered, this, [this] { showLineState(QStringLiteral("CDHolding")); });
    connect(ui->mnuHCTS, &QAction::triggered, this, [this] { showLineState(QStringLiteral("CTSHolding")); });
    connect(ui->mnuHDSR, &QAction::triggered, this, [this] { showLineState(QStringLiteral("DSRHolding")); });
    connect(ui->mnuInputLen, &QAction::triggered, this,
            [this] { askLineProperty(QStringLiteral("InputLen")); });
    connect(ui->mnuRThreshold, &QAction::triggered, this,
            [this] { askLineProperty(QStringLiteral("RThreshold")); });
    connect(ui->mnuSThreshold, &QAction::triggered, this,
            [this] { askLineProperty(QStringLiteral("SThreshold")); });
    connect(ui->mnuParRep, &QAction::triggered, this, &frmTerminal::mnuParRep_Click);
}

void frmTerminal::load()
{
    ui->txtTerm->clear();
    QPalette pal = ui->txtTerm->palette();
    pal.setColor(QPalette::Text, QColor(0, 0, 255));
    ui->txtTerm->setPalette(pal);
    setApplicationTitle(QStringLiteral("Kelvarn Terminal"));
    showLamp(false);
    resize(477, 329);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }

    FailureNote note;
    auto check = [&] {
        if (note.failed())
            tellFailure(note.text());
        return !note.failed();
    };
    const QString settings = terminalsettings::read(terminalsettings::kSettings);
    if (!settings.isEmpty()) {
        note.attempt([&] { m_port->setSettings(settings); });
        if (!check())
            return;
    }
    const QString commPort = terminalsettings::read(terminalsettings::kCommPort);
    if (!commPort.isEmpty())
        note.attempt(
            [&] { m_port->setCommPort(static_cast<qint16>(storedNumber(commPort, -32768, 32767))); });
    const QString handshaking = terminalsettings::read(terminalsettings::kHandshaking);
    if (!handshaking.isEmpty()) {
        note.attempt([&] { m_port->setHandshaking(storedNumber(handshaking, INT32_MIN, INT32_MAX)); });
        if (!check())
            return;
    }
    const QString echo = terminalsettings::read(terminalsettings::kEcho).trimmed();
    if (echo.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        globals::EchoOn = true;
    else if (echo.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        globals::EchoOn = false;
}

void frmTerminal::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The text area fills what the two bars leave (the main window's layout, never below zero); the lamp
    // stands on the toolbar one and a half lamp widths from the right edge.
    Frame1->move(ui->tbrToolBar->width() - kLampSize * 3 / 2, (ui->tbrToolBar->height() - kLampSize) / 2);
    Frame1->raise();
}

void frmTerminal::showLamp(bool connected)
{
    QLabel *front = connected ? imgConnected : imgNotConnected;
    QLabel *back = connected ? imgNotConnected : imgConnected;
    back->hide();
    front->show();
    front->raise();
}

void frmTerminal::setPanel(const QString &key, const QString &text)
{
    m_panels.value(key)->setText(text);
}

void frmTerminal::setCommand(QAction *menuItem, bool enabled)
{
    menuItem->setEnabled(enabled);
    if (QAction *button = m_mirror.value(menuItem))
        button->setEnabled(enabled);
}

void frmTerminal::mnuOpen_Click()
{
    FailureNote note;
    note.attempt([&] { m_port->setPortOpen(!m_port->PortOpen()); });
    if (note.failed())
        tellFailure(note.text());
    followPort();
}

void frmTerminal::followPort()
{
    const bool open = m_port->PortOpen();
    ui->mnuOpen->setChecked(open);
    setCommand(ui->mnuSendText, open && globals::CancelSend);
    setCommand(ui->mnuDial, true);
    setCommand(ui->mnuHangUp, open);
    showLamp(open);
    setPanel(QStringLiteral("Settings"),
             QStringLiteral("Settings: ") + (open ? m_port->Settings() : QString()));
    showDeviceTip();
    if (open)
        StartConnectClock();
    else
        StopConnectClock();
}

// The Settings panel's tooltip names the device behind the open port.
void frmTerminal::showDeviceTip()
{
    QString tip = QLatin1String(kPanels[1].tooltip);
    if (m_port->PortOpen())
        tip += QStringLiteral("\nCOM%1: %2").arg(m_port->CommPort()).arg(portmap::describe(m_port->CommPort()).summary());
    m_panels.value(QStringLiteral("Settings"))->setToolTip(tip);
}

void frmTerminal::StartConnectClock()
{
    ConnectStart = termclock::now();
    Timer1->start();
}

void frmTerminal::StopConnectClock()
{
    Timer1->stop();
    setPanel(QStringLiteral("ConnectTime"), QString());
}

void frmTerminal::Timer1_Timer()
{
    setPanel(QStringLiteral("ConnectTime"), termclock::elapsedText(ConnectStart, termclock::now()));
}

void frmTerminal::Timer2_Timer()
{
    setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
    Timer2->stop();
}

void frmTerminal::tbrToolBar_ButtonClick(const QString &key)
{
    if (key == QLatin1String("OpenLogFile"))
        OpenLogFile();
    else if (key == QLatin1String("CloseLogFile"))
        CloseLogFile();
    else if (key == QLatin1String("DialPhoneNumber"))
        Dial();
    else if (key == QLatin1String("HangUpPhone"))
        HangUp();
    else if (key == QLatin1String("Properties"))
        mnuProperties_Click();
    else if (key == QLatin1String("TransmitTextFile"))
        TransmitTextFile();
}

void frmTerminal::mnuProperties_Click()
{
    frmProperties dialog(*m_port, this);
    connect(&dialog, &frmProperties::portMoved, this, &frmTerminal::followPort);
    connect(&m_devices, &PortWatcher::changed, &dialog, &frmProperties::showDevice);
    connect(&dialog, &frmProperties::settingsApplied, this, [this] {
        if (m_port->PortOpen())
            setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: ") + m_port->Settings());
    });
    dialog.exec();
}

bool frmTerminal::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == imgConnected || watched == imgNotConnected)
        && event->type() == QEvent::MouseButtonRelease) {
        mnuOpen_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Typed, composed or pasted text: sent when the port is open, and shown only with local echo.
TypedInput::Fate frmTerminal::typedKey(const QString &text)
{
    if (!m_port->PortOpen())
        return TypedInput::Fate::Kept;
    FailureNote note;
    note.attempt([&] { m_port->Output(codepage::encode(text)); });
    if (note.failed())
        tellFailure(note.text());
    if (globals::EchoOn)
        return TypedInput::Fate::Echoed;
    m_area->caretToEnd();
    return TypedInput::Fate::Sent;
}

void frmTerminal::portLost(const QString &text)
{
    globals::CancelSend = true; // a transmission in progress ends with the port
    DrainWaker::instance().wake();
    tellFailure(text);
    followPort();
}

void frmTerminal::closeEvent(QCloseEvent *event)
{
    if (m_ended || Unload())
        event->accept();
    else
        event->ignore();
}

bool frmTerminal::Unload()
{
    if (m_ended)
        return true;
    if (m_port->PortOpen()) {
        QDateTime deadline = termclock::now().addSecs(10);
        for (;;) {
            const bool drained = waitForDrain(*m_port, [&] { return termclock::now() > deadline; });
            if (drained)
                break;
            const auto answer
                = Prompter::ask({ QStringLiteral("Data cannot be sent"), QString(), Prompter::Icon::Question,
                                  Prompter::Buttons::AbortRetryIgnore, 0 });
            if (answer == Prompter::Answer::Abort)
                return false;
            if (answer == Prompter::Answer::Ignore)
                break;
            deadline = termclock::now().addSecs(10);
        }
        try {
            m_port->setPortOpen(false);
        } catch (const SerialError &) {
        }
    }
    if (m_log.isOpen())
        CloseLogFile();
    m_ended = true;
    globals::CancelSend = true;
    DrainWaker::instance().wake();
    emit programEnded();
    return true;
}
