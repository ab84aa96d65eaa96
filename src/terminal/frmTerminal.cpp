#include "frmTerminal.h"
#include "ui_frmTerminal.h"

#include "bufferedtextarea.h"
#include "centred.h"
#include "common/prompter.h"
#include "frmCancelSend.h"
#include "frmProperties.h"
#include "linecommands.h"
#include "sendline.h"
#include "serial/serialport.h"
#include "terminalquestions.h"
#include "terminalsession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <utility>

// The images live in the terminal library's resources, which a static library must register itself.
static void loadImages()
{
    Q_INIT_RESOURCE(terminal);
}

namespace {

// The toolbar's buttons, each the menu command's own action: enabling one enables the other.
struct ButtonSpec {
    QAction *Ui::frmTerminal::*command;
    const char *key;
    const char *image;
    const char *tooltip;
    bool separatorBefore;
};
const ButtonSpec kButtons[] = {
    { &Ui::frmTerminal::mnuOpenLog, "OpenLogFile", "openlog", "Open Log File...", true },
    { &Ui::frmTerminal::mnuCloseLog, "CloseLogFile", "closelog", "Close Log File", false },
    { &Ui::frmTerminal::mnuDial, "DialPhoneNumber", "dial", "Dial Phone Number...", true },
    { &Ui::frmTerminal::mnuHangUp, "HangUpPhone", "hangup", "Hang Up Phone", false },
    { &Ui::frmTerminal::mnuProperties, "Properties", "properties", "Properties...", true },
    { &Ui::frmTerminal::mnuSendText, "TransmitTextFile", "transmit", "Transmit Text File...", true },
};

const QString kSettingsTip = QStringLiteral("Communications Port Settings");

constexpr int kToolBarHeight = 26;
constexpr int kStatusBarHeight = 21;
constexpr int kLampSize = 16;
// The window keeps the name its operators have always known it by; the program, its boxes and its settings
// go by "Kelvarn Terminal" (the application title set at load).
const QString kTitle = QStringLiteral("Duvessa Terminal");

} // namespace

frmTerminal::frmTerminal(SerialPort *port, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::frmTerminal),
      m_boxes(std::make_unique<terminalquestions::Boxes>()),
      m_session(new TerminalSession(port, this))
{
    m_session->setQuestions(m_boxes.get());
    loadImages();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/terminal/icons/connected.png")));
    auto area = std::make_unique<BufferedTextArea>(ui->txtTerm);
    m_area = area.get();
    m_session->setTextArea(std::move(area));

    buildToolBar();
    buildStatusBar();
    buildLamps();
    buildSendBar();
    connectMenus();
    connectSession();
    new TypedInput(ui->txtTerm, m_area, [this](const QString &text) { return typedKey(text); });
    // The text area holds 8-bit code page text, Latin script only: no shaping is needed to draw it, and
    // a flood lays out half as fast with it.
    QFont font = ui->txtTerm->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    ui->txtTerm->setFont(font);

    // The load: an empty blue text area, the application title, the red lamp, the window centred, then
    // the saved settings.
    ui->txtTerm->clear();
    QPalette pal = ui->txtTerm->palette();
    pal.setColor(QPalette::Text, QColor(0, 0, 255));
    ui->txtTerm->setPalette(pal);
    setApplicationTitle(QStringLiteral("Kelvarn Terminal"));
    showLamp(false);
    resize(477, 329);
    centreOnScreen(*this);
    m_session->load();
}

frmTerminal::~frmTerminal()
{
    delete m_session; // before the text box its text area draws in
    delete ui;
}

void frmTerminal::buildToolBar()
{
    ui->tbrToolBar->setFixedHeight(kToolBarHeight);
    ui->tbrToolBar->setIconSize(QSize(16, 16));
    for (const ButtonSpec &b : kButtons) {
        if (b.separatorBefore)
            ui->tbrToolBar->addSeparator();
        QAction *command = ui->*b.command;
        command->setIcon(QIcon(QStringLiteral(":/terminal/icons/%1.png").arg(QLatin1String(b.image))));
        command->setIconVisibleInMenu(false);
        command->setToolTip(QLatin1String(b.tooltip));
        ui->tbrToolBar->addAction(command);
        ui->tbrToolBar->widgetForAction(command)->setObjectName(QLatin1String(b.key));
    }
}

// The status bar's three panels; the Settings panel has no width of its own: it takes what the other
// two leave (about 313 pixels at the window's own width), so that the bar never holds the window wider
// than it is.
void frmTerminal::buildStatusBar()
{
    ui->sbrStatus->setFixedHeight(kStatusBarHeight);
    const auto panel = [this](const char *key, const char *text, const char *tooltip, int width) {
        auto *label = new QLabel(QLatin1String(text), ui->sbrStatus);
        label->setObjectName(QLatin1String(key));
        label->setToolTip(QLatin1String(tooltip));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (width > 0)
            label->setFixedWidth(width);
        else
            label->setMinimumWidth(40);
        ui->sbrStatus->addWidget(label, width > 0 ? 0 : 1);
        return label;
    };
    m_status = panel("Status", "Status:", "Communications Port Status", 96);
    m_settings = panel("Settings", "Settings:", "Communications Port Settings", 0);
    m_connectTime = panel("ConnectTime", "", "Connect Time", 47);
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

// The send line below the text area: an editable list whose rows are what was sent, newest first (Down
// and Up walk through them), the choice of text or hex, and Send (or Enter in the line).
void frmTerminal::buildSendBar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbrSend"));
    bar->setMovable(false);
    bar->setFloatable(false);
    addToolBar(Qt::BottomToolBarArea, bar);
    cboSend = new QComboBox(bar);
    cboSend->setObjectName(QStringLiteral("cboSend"));
    cboSend->setEditable(true);
    cboSend->setInsertPolicy(QComboBox::NoInsert); // the history is kept by what was sent
    cboSend->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cboSend->lineEdit()->setPlaceholderText(QStringLiteral("Text to send, or hex bytes: 41 54 0D"));
    cboSend->setToolTip(QStringLiteral("Send Line"));
    bar->addWidget(cboSend);
    cboSendMode = new QComboBox(bar);
    cboSendMode->setObjectName(QStringLiteral("cboSendMode"));
    cboSendMode->addItems({ QStringLiteral("Text"), QStringLiteral("Hex") });
    bar->addWidget(cboSendMode);
    auto *send = new QPushButton(QStringLiteral("Send"), bar);
    send->setObjectName(QStringLiteral("cmdSend"));
    bar->addWidget(send);
    connect(send, &QPushButton::clicked, this, &frmTerminal::sendLine);
    // Enter in the line is Send, and only that: the list would otherwise take the key as well.
    cboSend->lineEdit()->installEventFilter(this);
}

void frmTerminal::connectMenus()
{
    TerminalSession *s = m_session;
    connect(ui->mnuOpenLog, &QAction::triggered, this, &frmTerminal::openLogFile);
    connect(ui->mnuCloseLog, &QAction::triggered, s, &TerminalSession::closeLogFile);
    connect(ui->mnuSendText, &QAction::triggered, this, &frmTerminal::transmitTextFile);
    connect(ui->mnuSendBreak, &QAction::triggered, s, &TerminalSession::sendBreak);
    connect(ui->mnuFind, &QAction::triggered, this, &frmTerminal::find);
    connect(ui->mnuFindNext, &QAction::triggered, this, &frmTerminal::findNext);
    connect(ui->mnuClear, &QAction::triggered, this, &frmTerminal::clearScreen);
    connect(ui->mnuFileExit, &QAction::triggered, this, &QWidget::close);
    // The check mark is the port's state, set by the command, never by the click itself (a close that
    // waits for the line leaves the port open for a while).
    connect(ui->mnuOpen, &QAction::triggered, this, [this] {
        m_session->togglePort();
        ui->mnuOpen->setChecked(m_shown.open);
    });
    connect(ui->mnuProperties, &QAction::triggered, this, &frmTerminal::showProperties);
    connect(ui->mnuDial, &QAction::triggered, this, &frmTerminal::dial);
    connect(ui->mnuHangUp, &QAction::triggered, s, &TerminalSession::hangUp);
    connect(ui->mnuDTREnable, &QAction::triggered, this,
            [this] { ui->mnuDTREnable->setChecked(linecommands::toggleDTR(m_session->port())); });
    const QList<QPair<QAction *, QString>> states = { { ui->mnuHCD, QStringLiteral("CDHolding") },
                                                      { ui->mnuHCTS, QStringLiteral("CTSHolding") },
                                                      { ui->mnuHDSR, QStringLiteral("DSRHolding") } };
    for (const auto &[item, label] : states)
        connect(item, &QAction::triggered, this,
                [this, label = label] { linecommands::showLineState(m_session->port(), label); });
    const QList<QPair<QAction *, QString>> properties
        = { { ui->mnuInputLen, QStringLiteral("InputLen") },
            { ui->mnuRThreshold, QStringLiteral("RThreshold") },
            { ui->mnuSThreshold, QStringLiteral("SThreshold") } };
    for (const auto &[item, property] : properties)
        connect(item, &QAction::triggered, this,
                [this, property = property] { linecommands::askLineProperty(m_session->port(), property); });
    connect(ui->mnuParRep, &QAction::triggered, this,
            [this] { linecommands::askParityReplace(m_session->port()); });
}

void frmTerminal::connectSession()
{
    TerminalSession *s = m_session;
    connect(s, &TerminalSession::stateChanged, this, &frmTerminal::render);
    connect(s, &TerminalSession::connectTime, m_connectTime, &QLabel::setText);
    connect(s, &TerminalSession::lineError, this, [] { QApplication::beep(); });
    connect(s, &TerminalSession::ended, this, [this] {
        close();
        emit programEnded();
    });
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

void frmTerminal::render(const TerminalState &state)
{
    const TerminalState was = std::exchange(m_shown, state);
    if (!state.samePort(was)) {
        ui->mnuOpen->setChecked(state.open);
        ui->mnuDial->setEnabled(true);
        ui->mnuSendBreak->setEnabled(state.open);
        showLamp(state.open);
        m_settings->setText(QStringLiteral("Settings: ") + state.settings);
        // The Settings panel's tooltip names the device behind the open port.
        m_settings->setToolTip(state.open ? kSettingsTip
                                       + QStringLiteral("\nCOM%1: %2").arg(state.commPort).arg(state.device)
                                          : kSettingsTip);
    }
    if (state.hangUpAllowed != was.hangUpAllowed)
        ui->mnuHangUp->setEnabled(state.hangUpAllowed);
    if (state.sendTextAllowed != was.sendTextAllowed)
        ui->mnuSendText->setEnabled(state.sendTextAllowed);
    if (state.status != was.status)
        m_status->setText(state.status);
    if (state.log != was.log)
        showLog(state.log);
    if (state.transmitting != was.transmitting)
        showTransmission(state.transmitting);
}

void frmTerminal::showLog(const QString &fileName)
{
    const bool open = !fileName.isEmpty();
    setWindowTitle(open ? kTitle + QStringLiteral(" - ") + fileName : kTitle);
    ui->mnuOpenLog->setEnabled(!open);
    ui->mnuCloseLog->setEnabled(open);
}

void frmTerminal::showTransmission(const QString &path)
{
    if (path.isEmpty()) {
        if (m_cancelSend)
            m_cancelSend->finish();
        return;
    }
    if (!m_cancelSend) {
        m_cancelSend = new frmCancelSend(this);
        connect(m_cancelSend, &frmCancelSend::cancelled, m_session, &TerminalSession::cancelTransmission);
    }
    m_cancelSend->move(geometry().center() - m_cancelSend->rect().center());
    m_cancelSend->start(path);
}

void frmTerminal::showProperties()
{
    frmProperties dialog(*m_session, this);
    dialog.exec();
}

bool frmTerminal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cboSend->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            sendLine();
            return true;
        }
    }
    if ((watched == imgConnected || watched == imgNotConnected)
        && event->type() == QEvent::MouseButtonRelease) {
        m_session->togglePort();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Typed, composed or pasted text: sent when the port is open, and shown only with local echo.
TypedInput::Fate frmTerminal::typedKey(const QString &text)
{
    if (!m_session->port().PortOpen())
        return TypedInput::Fate::Kept;
    return m_session->sendTyped(text) ? TypedInput::Fate::Sent : TypedInput::Fate::Echoed;
}

void frmTerminal::openLogFile()
{
    if (const auto choice = terminalquestions::logFile())
        m_session->openLog(choice->path, choice->mode);
}

// Transmit Text File is off from the question on, so that a second transmission cannot start.
void frmTerminal::transmitTextFile()
{
    m_session->setSendTextAllowed(false);
    const QString path = terminalquestions::fileToTransmit();
    if (path.isEmpty())
        m_session->setSendTextAllowed(true);
    else
        m_session->transmit(path); // which gives the command back when the file cannot be read
}

void frmTerminal::dial()
{
    m_session->dial(terminalquestions::phoneNumber());
}

void frmTerminal::find()
{
    const QString what = terminalquestions::textToFind(m_lastFind);
    if (what.isEmpty())
        return;
    m_lastFind = what;
    findNext();
}

void frmTerminal::findNext()
{
    if (m_lastFind.isEmpty()) {
        find();
        return;
    }
    m_area->catchUp(); // the box must hold what has arrived
    QPlainTextEdit *box = ui->txtTerm;
    if (box->find(m_lastFind))
        return;
    const QTextCursor from = box->textCursor();
    box->moveCursor(QTextCursor::Start);
    if (box->find(m_lastFind))
        return;
    box->setTextCursor(from);
    Prompter::tell(QStringLiteral("Cannot find \"%1\"").arg(m_lastFind), Prompter::Icon::Information);
}

void frmTerminal::clearScreen()
{
    m_area->removeHead(m_area->length());
    m_area->flush();
}

void frmTerminal::sendLine()
{
    const QString text = cboSend->currentText();
    bool sent = false;
    if (cboSendMode->currentIndex() == 1) {
        QString failure;
        const auto bytes = sendline::parseHex(text, &failure);
        if (!bytes) {
            Prompter::tell(failure, Prompter::Icon::Exclamation);
            return;
        }
        sent = m_session->sendBytes(*bytes);
    } else {
        sent = m_session->sendLine(text);
    }
    if (!sent)
        return;
    m_history.add(text);
    cboSend->clear();
    cboSend->addItems(m_history.entries());
    cboSend->setCurrentIndex(-1);
    cboSend->clearEditText();
}

void frmTerminal::closeEvent(QCloseEvent *event)
{
    // The session's closing may finish at once, later (after the output drains), or not at all (Abort).
    if (!m_session->hasEnded())
        m_session->close();
    if (m_session->hasEnded())
        event->accept();
    else
        event->ignore();
}
