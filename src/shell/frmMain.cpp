/*
 * Builds and drives the console's main window. The constructor lays out the form, creates the port
 * MSComm1 that the controller scan uses and the sensor commands bound to the window's controls,
 * then wires the buttons. load() runs the start-up sequence once and ends with the first
 * controller scan. The scan and the registry buttons check globals::LinkBusy, so only one
 * operation uses the controller link at a time. Quit and closing the window both end the program
 * through a replaceable function.
 */
#include "frmMain.h"

#include "common/appfolder.h"
#include "common/busycursor.h"
#include "common/fonts.h"
#include "common/keepselection.h"
#include "common/prompter.h"
#include "controller/controllerscan.h"
#include "globals.h"
#include "logo.h"
#include "ports/portaccess.h"
#include "registry/registrycommands.h"
#include "registry/sensorbase.h"
#include "registry/sensorlist.h"
#include "sensors/sensorcommands.h"
#include "sensors/temperaturetable.h"
#include "serial/comport.h"
#include "ui_frmMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace {
// A function-local static, so the default and any replacement from setEndProgram share one object
// from first use; until replaced it calls std::exit(0).
std::function<void()> &endProgram()
{
    static std::function<void()> end = [] { std::exit(0); };
    return end;
}

void setPointSize(QWidget *w, qreal points)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    w->setFont(f);
}
} // namespace

QString versionText()
{
    return QStringLiteral("Version:  %1.%2.%3  Kelvarn Sensor Network Console")
        .arg(KELVARN_VERSION_MAJOR)
        .arg(KELVARN_VERSION_MINOR)
        .arg(KELVARN_VERSION_PATCH);
}

void frmMain::setEndProgram(std::function<void()> end)
{
    endProgram() = std::move(end);
}

frmMain::frmMain(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint),
      ui(new Ui::frmMain),
      MSComm1(std::make_unique<ComPort>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setPointSize(ui->Label1, 20.25);
    setPointSize(ui->cmdLocator_0, 6.75);
    setPointSize(ui->cmdLocator_1, 6.75);
    // These ids are the index that idClicked passes to cmdLocator_Click below.
    ui->cmdLocator->setId(ui->cmdLocator_0, 0);
    ui->cmdLocator->setId(ui->cmdLocator_1, 1);
    ui->Image1->setPixmap(kelvarnLogo(ui->Image1->size() * 2));
    setWindowIcon(kelvarnIcon());
    // Edit, Delete and the requests act on the selected rows: a click never leaves a list without one.
    keepSelection(ui->lstC);
    keepSelection(ui->lstsensors);
    // Centres the window on the primary screen's available area; with no screen reported, the
    // window stays where it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The scan holds MSComm1 by reference; MSComm1 is declared before m_scan, so it is built first
    // and destroyed last.
    m_scan = std::make_unique<ControllerScan>(*MSComm1);
    m_sensorCommands = std::make_unique<SensorCommands>(
        SensorCommands::Controls { this, ui->lstC, ui->lstsensors, ui->lblbatstat, ui->lbltemperature,
                                   ui->lblupdatetime, ui->lblnid, ui->lbluid });

    connect(ui->cmdQuit, &QPushButton::clicked, this, &frmMain::cmdQuit_Click);
    connect(ui->cmdCupdate, &QPushButton::clicked, this, &frmMain::cmdCupdate_Click);
    connect(ui->cmdSrefresh, &QPushButton::clicked, this, [this] { m_sensorCommands->cmdSrefresh_Click(); });
    connect(ui->cmdLocator, &QButtonGroup::idClicked, this,
            [this](int index) { m_sensorCommands->cmdLocator_Click(index); });
    // The registry stays as it is while a request waits on the link.
    connect(ui->cmdUAdd, &QPushButton::clicked, this, [this] {
        if (!globals::LinkBusy)
            registrycommands::cmdUAdd_Click(ui->lstsensors, this);
    });
    connect(ui->cmdUEdit, &QPushButton::clicked, this, [this] {
        if (!globals::LinkBusy)
            registrycommands::cmdUEdit_Click(ui->lstsensors, this);
    });
    connect(ui->cmdUdel, &QPushButton::clicked, this, [this] {
        if (!globals::LinkBusy)
            registrycommands::cmdUdel_Click(ui->lstsensors);
    });
}

frmMain::~frmMain()
{
    delete ui;
}

void frmMain::load()
{
    ui->lblversion->setText(versionText());
    // A non-empty text from settle() is shown to the operator as information; an empty one means
    // there is nothing to tell.
    const QString firstStart = appfolder::settle();
    if (!firstStart.isEmpty())
        Prompter::tell(firstStart, Prompter::Icon::Information);

    // The result stays in globals::TempTableLoaded for the rest of the run; a missing table is
    // reported, but start-up goes on.
    globals::TempTableLoaded = LoadTemperatureTable();
    if (!globals::TempTableLoaded)
        Prompter::tell(QStringLiteral("The Temperature Data File Was Not Found.  Can't Load Temperatures."),
                       Prompter::Icon::None, QStringLiteral("Temperature Settings"));

    ui->lbltemperature->setText(QStringLiteral("- - -"));
    ui->lblbatstat->setText(QStringLiteral("- - -"));
    ui->lblupdatetime->setText(QStringLiteral("- - -"));
    ui->lblnid->setText(QStringLiteral("---"));
    ui->lbluid->setText(QStringLiteral("---"));

    // A registry that loads fills the sensor list; a failed load gives a critical message only
    // when registryLoadProblem() has text, so a failure without a problem text stays silent.
    if (LoadSensorBase())
        FillSensorList(ui->lstsensors);
    else if (!registryLoadProblem().isEmpty())
        Prompter::tell(
            QStringLiteral("The sensor registry %1 could not be read: %2.\n\nThe file is left as it is, "
                           "and no sensor can be stored until it is repaired or moved away and the "
                           "console is started again.")
                .arg(QDir::toNativeSeparators(appfolder::file(QStringLiteral("sensorbase.txt"))),
                     registryLoadProblem()),
            Prompter::Icon::Critical, QStringLiteral("Sensor Registry"));

    // The scan runs inside load, so the splash from startConsole stays up while the ports are
    // probed; the first controller found is then selected.
    cmdCupdate_Click();
    if (ui->lstC->count() > 0)
        ui->lstC->setCurrentRow(0);
}

void frmMain::cmdCupdate_Click()
{
    if (globals::LinkBusy)
        return; // one user of the controller link at a time
    // The flag is set before the list is cleared and is reset after the scan, so the registry
    // buttons and another Refresh do nothing while it is set.
    globals::LinkBusy = true;
    ui->lstC->clear();
    // Ports this user may not open hide their controllers: the list alone would not say why it is short.
    QStringList refused;
    QString refusedDevice;
    {
        // The busy cursor lasts only for this scope, so it is gone before any message below is
        // shown.
        BusyCursor busy;
        m_scan->run(
            ControllerScan::allPorts(), [this](const QString &entry) { ui->lstC->addItem(entry); },
            [&](int, const OpenFailure &why) {
                if (!why.notAllowed)
                    return;
                refused << why.text;
                if (refusedDevice.isEmpty())
                    refusedDevice = why.device;
            });
    }
    globals::LinkBusy = false;
    // All refusals go into one message, with the advice added once for the first refused device.
    if (!refused.isEmpty())
        Prompter::tell(portaccess::withAdviceOnce(refused.join(QLatin1Char('\n')), refusedDevice),
                       Prompter::Icon::Critical);
}

void frmMain::cmdQuit_Click()
{
    // Every file the console opens is closed by the operation that opened it: none is open here.
    endProgram()();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Closing the last window ends the program, also while a wait is running.
    event->accept();
    // The event is accepted first; cmdQuit_Click then runs the end function, which exits the
    // process unless replaced.
    cmdQuit_Click();
}
