#include "frmCancelSend.h"
#include "ui_frmCancelSend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

frmCancelSend::frmCancelSend(QWidget *parent)
    // Kept on top of the terminal; a title without a close box, no minimize or maximize button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::frmCancelSend)
{
    ui->setupUi(this);
    setFixedSize(size());
    setModal(false);
    connect(ui->Command1, &QPushButton::clicked, this, &frmCancelSend::Command1_Click);
}

frmCancelSend::~frmCancelSend()
{
    delete ui;
}

void frmCancelSend::start(const QString &path)
{
    ui->Label1->setText(QStringLiteral("Transmitting Text File - ") + path);
    m_running = true;
    show();
}

void frmCancelSend::finish()
{
    m_running = false;
    hide();
}

void frmCancelSend::Command1_Click()
{
    emit cancelled();
}

void frmCancelSend::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Losing activation while a transmission runs brings the window back to the front, where it stays.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && m_running) {
        QTimer::singleShot(0, this, [this] {
            // A message box of the transmission's own (a refused output) keeps the front while it is open.
            if (isVisible() && m_running && !QApplication::activeModalWidget()) {
                raise();
                activateWindow();
            }
        });
    }
}

void frmCancelSend::closeEvent(QCloseEvent *event)
{
    // No close box: a close asked for by the window system acts as Cancel and leaves the window to the
    // transmission's clean-up.
    Command1_Click();
    event->ignore();
}
