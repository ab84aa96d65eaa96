#include "frmProperties.h"
#include "ui_frmProperties.h"

#include "common/failurenote.h"
#include "common/prompter.h"
#include "globals.h"
#include "link/portmap.h"
#include "link/serialport.h"
#include "propertysettings.h"
#include "terminalsettings.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QScreen>

frmProperties::frmProperties(SerialPort &port, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint),
      ui(new Ui::frmProperties),
      m_port(port)
{
    ui->setupUi(this);
    setFixedSize(size());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    ui->optFlow->setId(ui->optFlow_0, 0);
    ui->optFlow->setId(ui->optFlow_1, 1);
    ui->optFlow->setId(ui->optFlow_2, 2);
    ui->optFlow->setId(ui->optFlow_3, 3);
    ui->optEcho->setId(ui->optEcho_0, 0);
    ui->optEcho->setId(ui->optEcho_1, 1);
    connect(ui->optFlow, &QButtonGroup::idClicked, this,
            [this](int i) { FlowChoice = static_cast<qint16>(i); });
    connect(ui->optEcho, &QButtonGroup::idClicked, this, [this](int i) { EchoChoice = i == 1; });
    connect(ui->cboPort, &QComboBox::currentIndexChanged, this, &frmProperties::showDevice);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmProperties::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->fraSettings->move(0, 0);
    ui->fraSettings->raise();
    LoadPropertySettings();
}

frmProperties::~frmProperties()
{
    delete ui;
}

void frmProperties::LoadPropertySettings()
{
    using namespace propertysettings;
    const auto fill = [](QComboBox *box, const QStringList &rows) {
        box->clear();
        box->addItems(rows);
        box->setCurrentIndex(-1);
    };
    fill(ui->cboPort, portRows());
    fill(ui->cboSpeed, speedRows());
    fill(ui->cboDataBits, dataBitRows());
    fill(ui->cboParity, parityRows());
    fill(ui->cboStopBits, stopBitRows());

    // A value that matches no row leaves its list without a selection: the operator picks one.
    const Selection sel = select(m_port.Settings());
    ui->cboSpeed->setCurrentIndex(sel.speed);
    ui->cboParity->setCurrentIndex(sel.parity);
    ui->cboDataBits->setCurrentIndex(sel.dataBits);
    ui->cboStopBits->setCurrentIndex(sel.stopBits);
    const int port = m_port.CommPort() - 1;
    ui->cboPort->setCurrentIndex(port >= 0 && port < ui->cboPort->count() ? port : -1);

    FlowChoice = static_cast<qint16>(m_port.Handshaking());
    if (QAbstractButton *flow = ui->optFlow->button(m_port.Handshaking()))
        flow->click();
    (globals::EchoOn ? ui->optEcho_1 : ui->optEcho_0)->click();
    showDevice();
}

void frmProperties::showDevice()
{
    const int row = ui->cboPort->currentIndex();
    const QString summary = row < 0 ? QString() : portmap::describe(row + 1).summary();
    ui->lblDevice->setToolTip(summary);
    ui->lblDevice->setText(
        ui->lblDevice->fontMetrics().elidedText(summary, Qt::ElideMiddle, ui->lblDevice->width()));
}

void frmProperties::cmdOK_Click()
{
    FailureNote note;
    auto check = [&] {
        if (note.failed())
            Prompter::tell(note.text(), Prompter::Icon::Exclamation);
        return !note.failed();
    };

    globals::EchoOn = EchoChoice;
    const qint16 old = m_port.CommPort();
    const qint16 chosen = static_cast<qint16>(ui->cboPort->currentIndex() + 1);
    if (chosen != old) {
        bool reopen = false;
        if (m_port.PortOpen()) {
            note.attempt([&] { m_port.setPortOpen(false); });
            reopen = true;
        }
        note.attempt([&] { m_port.setCommPort(chosen); });
        if (!note.failed() && reopen)
            note.attempt([&] { m_port.setPortOpen(true); });
        if (note.failed()) {
            try {
                m_port.setCommPort(old);
            } catch (const SerialError &) {
            }
        }
        if (reopen)
            emit portMoved();
        if (!check())
            return;
    }

    note.attempt([&] {
        m_port.setSettings(
            propertysettings::settingsText(ui->cboSpeed->currentText(), ui->cboParity->currentText(),
                                           ui->cboDataBits->currentText(), ui->cboStopBits->currentText()));
    });
    if (!check())
        return;
    note.attempt([&] { m_port.setHandshaking(FlowChoice); });
    if (!check())
        return;

    using namespace terminalsettings;
    write(kSettings, m_port.Settings());
    write(kCommPort, QString::number(m_port.CommPort()));
    write(kHandshaking, QString::number(m_port.Handshaking()));
    write(kEcho, globals::EchoOn ? QStringLiteral("True") : QStringLiteral("False"));
    emit settingsApplied();
    accept();
}
