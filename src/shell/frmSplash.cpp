/*
 * Builds the start-up splash: a frameless splash window from the form, with a larger heading and
 * the drawn logo, its size fixed at the form's own and its position at the centre of the primary
 * screen.
 */
#include "frmSplash.h"

#include "common/fonts.h"
#include "logo.h"
#include "ui_frmSplash.h"

#include <QGuiApplication>
#include <QScreen>

frmSplash::frmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui(new Ui::frmSplash)
{
    installFontSubstitutes();
    ui->setupUi(this);
    QFont f = ui->Label1->font();
    f.setPointSizeF(9.75);
    ui->Label1->setFont(f);
    ui->Image1->setPixmap(kelvarnLogo(ui->Image1->size() * 2));
    setFixedSize(size());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmSplash::~frmSplash()
{
    delete ui;
}
