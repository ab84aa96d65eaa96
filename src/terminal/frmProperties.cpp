/*
 * Shows the session's port and terminal settings for editing and hands the operator's choices to
 * the session as one Properties value. The constructor wires the button groups, the lists and the
 * session's signals, then fills everything from the port. OK builds the value, disables both
 * buttons and calls applyProperties. The session's propertiesApplied signal ends that wait and
 * closes the dialog only on success; until then every reject is ignored.
 */
#include "frmProperties.h"
#include "ui_frmProperties.h"

#include "centred.h"
#include "lineends.h"
#include "propertysettings.h"
#include "serial/serialport.h"
#include "terminalsession.h"

#include <QButtonGroup>
#include <utility>

frmProperties::frmProperties(TerminalSession &session, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint),
      ui(new Ui::frmProperties),
      m_session(session)
{
    ui->setupUi(this);
    setFixedSize(size());
    centreOnScreen(*this);
    // The ids equal the handshaking values, so a clicked id goes straight into FlowChoice, and the
    // port's value finds its button again when the lists are filled.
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
    // Refreshes the device description whenever the watched device list changes, without the
    // operator touching the port list.
    connect(&m_session.devices(), &PortWatcher::changed, this, &frmProperties::showDevice);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmProperties::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_session, &TerminalSession::propertiesApplied, this, &frmProperties::applied);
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
        // addItems selects the first row of an empty list; -1 clears that, so only a matching
        // value selects a row.
        box->setCurrentIndex(-1);
    };
    fill(ui->cboPort, portRows());
    fill(ui->cboSpeed, speedRows());
    fill(ui->cboDataBits, dataBitRows());
    fill(ui->cboParity, parityRows());
    fill(ui->cboStopBits, stopBitRows());

    // A value that matches no row leaves its list without a selection: the operator picks one.
    const SerialPort &port = m_session.port();
    const Selection sel = select(port.Settings());
    ui->cboSpeed->setCurrentIndex(sel.speed);
    ui->cboParity->setCurrentIndex(sel.parity);
    ui->cboDataBits->setCurrentIndex(sel.dataBits);
    ui->cboStopBits->setCurrentIndex(sel.stopBits);
    // COM numbers start at 1 and rows at 0: COM3 selects row 2, while port 0 or a number past the
    // list leaves no selection.
    const int row = port.CommPort() - 1;
    ui->cboPort->setCurrentIndex(row >= 0 && row < ui->cboPort->count() ? row : -1);

    // Set directly as well, because a handshaking value with no button is never clicked and would
    // otherwise leave FlowChoice at its default.
    FlowChoice = static_cast<qint16>(port.Handshaking());
    if (QAbstractButton *flow = ui->optFlow->button(port.Handshaking()))
        flow->click();
    (m_session.echo() ? ui->optEcho_1 : ui->optEcho_0)->click();
    ui->chkReconnect->setChecked(m_session.reconnect());
    ui->chkTimestamps->setChecked(m_session.timestamps());
    ui->chkHex->setChecked(m_session.hex());
    fill(ui->cboNewLine, lineends::newLineRows());
    // The enum's value is the row index, so the lists must keep the enum's order.
    ui->cboNewLine->setCurrentIndex(static_cast<int>(m_session.newLine()));
    fill(ui->cboEnter, lineends::enterRows());
    ui->cboEnter->setCurrentIndex(static_cast<int>(m_session.enter()));
    showDevice();
}

void frmProperties::showDevice()
{
    const int row = ui->cboPort->currentIndex();
    // No selected row gives the empty text, which also clears the tooltip; row 2 is described as
    // COM3.
    const QString summary = row < 0 ? QString() : m_session.devices().directory().describe(row + 1).summary();
    ui->lblDevice->setToolTip(summary);
    ui->lblDevice->setText(
        ui->lblDevice->fontMetrics().elidedText(summary, Qt::ElideMiddle, ui->lblDevice->width()));
}

void frmProperties::cmdOK_Click()
{
    // A second OK while the session is still applying is ignored.
    if (m_applying)
        return;
    TerminalSession::Properties p;
    // No selection gives index -1, so commPort becomes 0.
    p.commPort = static_cast<qint16>(ui->cboPort->currentIndex() + 1);
    p.settings
        = propertysettings::settingsText(ui->cboSpeed->currentText(), ui->cboParity->currentText(),
                                         ui->cboDataBits->currentText(), ui->cboStopBits->currentText());
    p.handshaking = FlowChoice;
    p.echo = EchoChoice;
    p.reconnect = ui->chkReconnect->isChecked();
    p.timestamps = ui->chkTimestamps->isChecked();
    p.hex = ui->chkHex->isChecked();
    p.newLine = lineends::newLineFrom(ui->cboNewLine->currentText());
    p.enter = lineends::enterFrom(ui->cboEnter->currentText());
    // A port moved while open is applied once the old line has taken what it holds: the dialog waits for
    // the end, and OK and Cancel with it.
    m_applying = true;
    ui->cmdOK->setEnabled(false);
    ui->cmdCancel->setEnabled(false);
    // m_applying is set before this call, so a result emitted during the call still reaches
    // applied().
    m_session.applyProperties(p);
}

void frmProperties::applied(bool ok)
{
    // A result while no OK is pending changes nothing; exchange also clears the flag, ready for
    // the next OK.
    if (!std::exchange(m_applying, false))
        return;
    ui->cmdOK->setEnabled(true);
    ui->cmdCancel->setEnabled(true);
    // On failure the dialog stays open with both buttons enabled again, so the operator can change
    // the values and try OK again.
    if (ok)
        accept();
}

void frmProperties::reject()
{
    if (!m_applying) // Esc and the close box wait for OK's end too
        QDialog::reject();
}
