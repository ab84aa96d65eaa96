/*
 * Implements the Status window through which a sensor request sequence reports and sends. The
 * dialog owns its own port MSComm2 and a CommandExchange over it. The exchange checks two flags,
 * the shared globals::CancelRequest and this window's m_abandoned, to end its waits. Checkboxes
 * and status labels are looked up by Request index, and sendcommand encodes the text and sends it
 * to globals::ControllerPort. Cancel, Esc and closing the window all set CancelRequest and wake
 * waits through WaitWaker.
 */
#include "shell/frmconstat.h"

#include "common/codepage.h"
#include "common/fonts.h"
#include "controller/commandexchange.h"
#include "controller/linkstate.h"
#include "controller/waitwaker.h"
#include "serial/comport.h"
#include "serial/qtserialport.h"
#include "ui_frmconstat.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

// The lambdas read the flags at each check, so later changes reach a wait in progress; MSComm2 is
// declared before m_exchange, so the port exists when the exchange takes it.
frmconstat::frmconstat(QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::frmconstat),
      MSComm2(std::make_unique<ComPort>()),
      m_exchange(std::make_unique<CommandExchange>(
          *MSComm2, [] { return globals::CancelRequest; }, [this] { return m_abandoned; }))
{
    installFontSubstitutes();
    ui->setupUi(this);
    QFont heading = ui->Label1->font();
    heading.setPointSizeF(15.75);
    ui->Label1->setFont(heading);
    setFixedSize(size());
    globals::CancelRequest = false;
    connect(ui->Command1, &QPushButton::clicked, this, [] {
        globals::CancelRequest = true;
        // A wait for the port's turn ends at Cancel; a wait for a reply is not cut short by it.
        emit WaitWaker::instance().wake();
    });
    // While another program of ours has the controller's port: "COM12 is busy with kelvarn-poll; waiting".
    ui->lblportturn->hide();
    m_exchange->turnWaiting = [this](const QString &text) {
        ui->lblportturn->setText(text);
        ui->lblportturn->setVisible(!text.isEmpty());
    };
}

frmconstat::~frmconstat()
{
    delete ui;
}

QCheckBox *frmconstat::box(Request r) const
{
    // The array order fixes which checkbox answers each Request value; r must be 0 to 3.
    QCheckBox *const boxes[] = { ui->chkbattery, ui->chktemp, ui->chklocOn, ui->chklocOff };
    return boxes[r];
}

QLabel *frmconstat::label(Request r) const
{
    QLabel *const labels[] = { ui->lblbatstat, ui->lbltempstat, ui->lbllocOnstat, ui->lbllocoffstat };
    return labels[r];
}

bool frmconstat::requested(Request r) const
{
    return box(r)->isChecked();
}
void frmconstat::setRequested(Request r, bool on)
{
    box(r)->setChecked(on);
}

void frmconstat::setStatusText(Request r, const QString &text, bool shown)
{
    label(r)->setVisible(shown);
    label(r)->setText(text);
}

void frmconstat::lockRequests()
{
    // Disables each request checkbox; nothing in this window enables them again.
    for (int r = 0; r < kRequests; ++r)
        box(Request(r))->setEnabled(false);
}

QString frmconstat::sendcommand(const QString &command)
{
    return m_exchange->send(globals::ControllerPort, codepage::encode(command));
}

void frmconstat::closeEvent(QCloseEvent *event)
{
    // Both flags are set before the wake, so the woken wait sees the cancel and the abandonment
    // together.
    globals::CancelRequest = true;
    m_abandoned = true;
    emit WaitWaker::instance().wake();
    QDialog::closeEvent(event);
}

void frmconstat::keyPressEvent(QKeyEvent *event)
{
    // Esc would close the window; it presses Cancel instead, as the button's keyboard equivalent.
    if (event->key() == Qt::Key_Escape) {
        ui->Command1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
