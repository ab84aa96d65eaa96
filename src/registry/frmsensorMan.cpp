/*
 * Dialog that edits one entry of the shared sensor table. The constructor fills the boxes from
 * globals::Sensors[EditIndex] when EditIndex is above 0 and leaves them as the form made them at
 * 0. Save checks the required fields, rejects any field holding a registry tag, and, when adding,
 * a repeated UID/NID pair or a full table; only then does it write the record into the table, save
 * the file and refill the list. Enter and Escape are swallowed, so only the buttons close it.
 */
#include "frmsensorMan.h"

#include "common/busycursor.h"
#include "common/fonts.h"
#include "common/prompter.h"
#include "registrystate.h"
#include "sensorbase.h"
#include "sensorlist.h"
#include "sensorrules.h"
#include "ui_frmsensorMan.h"

#include <QKeyEvent>
#include <QLineEdit>

using Icon = Prompter::Icon;

namespace {

const QString kHelp
    = QStringLiteral("The UID, NID and Name Fields are required entries.  The Name Field is used to ")
    + QStringLiteral(" refer to individual sensors and is listed in the Sensor List Box.")
    + QStringLiteral("  The UID and NID fields must contain numbers in the range of 1 to 125.");

// A field is one line of the registry file: a line break typed or pasted into a box becomes a blank.
void keepOnOneLine(QLineEdit *box)
{
    // setText below fires textChanged again; the flattened text has no line breaks, so that second
    // call returns here.
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString &text) {
        if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
            return;
        // Each break becomes one blank, so the length is unchanged and the old caret position is
        // still valid.
        const int caret = box->cursorPosition();
        QString flat = text;
        flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        box->setText(flat);
        box->setCursorPosition(caret);
    });
}

// A stored text longer than its box's typing limit is shown whole: the limit only stops typing beyond it.
void load(QLineEdit *box, const QString &text)
{
    // Example: a box limited to 20 holding a stored 30-character text gets a limit of 30; a
    // shorter text leaves the limit as it is.
    box->setMaxLength(qMax(box->maxLength(), static_cast<int>(text.size())));
    box->setText(text);
}

} // namespace

frmsensorMan::frmsensorMan(QListWidget *lstsensors, QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::frmsensorMan),
      m_lstsensors(lstsensors)
{
    installFontSubstitutes();
    ui->setupUi(this);
    // Taken after setupUi, so the fixed size is the one the form lays out.
    setFixedSize(size());
    setModal(true);
    connect(ui->cmdSave, &QPushButton::clicked, this, &frmsensorMan::cmdSave_Click);
    connect(ui->cmdcancel, &QPushButton::clicked, this, &QDialog::reject);

    ui->lblnamehelp->setText(kHelp);
    // The editor is titled "Add Sensor" whether it adds or edits.
    ui->lbltitle->setText(QStringLiteral("Add Sensor"));
    // Every line edit of the form, stored fields and notes alike.
    for (QLineEdit *box : findChildren<QLineEdit *>())
        keepOnOneLine(box);
    if (globals::EditIndex > 0) {
        const SensorRecord &r = globals::Sensors[globals::EditIndex];
        load(ui->txtUID, r.uid);
        load(ui->txtNID, r.nid);
        load(ui->txtname, r.sname);
        load(ui->txttype, r.stype);
        load(ui->txtdeployloc, r.deployloc);
        load(ui->txtdeploydate, r.deploydate);
        load(ui->txtbatdate, r.batterydate);
        load(ui->txtserialno, r.serialnumber);
        load(ui->txtsid, r.sensorID);
        load(ui->txtnotes, r.notes);
    }
}

frmsensorMan::~frmsensorMan()
{
    delete ui;
}

void frmsensorMan::keyPressEvent(QKeyEvent *event)
{
    // Neither button answers Enter or Escape.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: event->accept(); return;
    default: QDialog::keyPressEvent(event);
    }
}

SensorRecord frmsensorMan::typed() const
{
    return { ui->txtUID->text(),     ui->txtNID->text(),       ui->txtname->text(),
             ui->txttype->text(),    ui->txtdeployloc->text(), ui->txtdeploydate->text(),
             ui->txtbatdate->text(), ui->txtserialno->text(),  ui->txtsid->text(),
             ui->txtnotes->text() };
}

void frmsensorMan::cmdSave_Click()
{
    // The cursor is restored before every prompt below and before the dialog closes.
    BusyCursor busy;
    const SensorRecord record = typed();
    if (!requiredFieldsValid(record.uid, record.nid, record.sname)) {
        busy.restore();
        Prompter::tell(QStringLiteral("Please check to ensure that the required Fields have a Valid Entry."),
                       Icon::Exclamation);
        return;
    }
    // A field holding one of the file's tags would come back changed, or as a sensor never checked here.
    const QList<QPair<QString, QString>> fields = {
        { QStringLiteral("Unit ID"), record.uid },
        { QStringLiteral("Network ID"), record.nid },
        { QStringLiteral("Name"), record.sname },
        { QStringLiteral("Type"), record.stype },
        { QStringLiteral("Deployed to"), record.deployloc },
        { QStringLiteral("Date Deployed"), record.deploydate },
        { QStringLiteral("Battery Install Date"), record.batterydate },
        { QStringLiteral("Serial Number"), record.serialnumber },
        { QStringLiteral("Sensor ID"), record.sensorID },
        { QStringLiteral("Notes"), record.notes },
    };
    // Fields are checked in table order; only the first one holding a tag is reported.
    for (const auto &[label, text] : fields) {
        const QString tag = sensorbase::tagIn(text);
        if (!tag.isEmpty()) {
            busy.restore();
            Prompter::tell(
                QStringLiteral("The %1 field holds \"%2\", which the sensor registry uses as a tag. "
                               "Please change that field.")
                    .arg(label, tag),
                Icon::Exclamation);
            return;
        }
    }
    // The duplicate and capacity checks run only when adding; an edit writes over its own entry.
    const bool adding = globals::EditIndex == 0;
    if (adding && findSameNumbers(record.uid, record.nid) != 0) {
        busy.restore();
        Prompter::tell(
            QStringLiteral("A Sensor with the same UID/NID combination already Exists.  Can't Save."),
            Icon::Critical);
        return;
    }
    if (adding && globals::SensorCount() >= SensorTable::kMaxCount) {
        busy.restore();
        Prompter::tell(QStringLiteral("Sensor Not Stored"), Icon::Critical);
        return;
    }

    // Adding writes into the entry grow() returns; editing writes over entry EditIndex.
    const int index = adding ? globals::Sensors.grow() : globals::EditIndex;
    globals::Sensors[index] = record;
    const bool saved = SaveSensorBase();
    // Refilled whether or not the file was written, so the list shows the table as it now stands.
    FillSensorList(m_lstsensors);
    busy.restore();
    // Only a written file closes the dialog; on failure it stays open with the typed values.
    if (saved)
        accept();
    else
        Prompter::tell(QStringLiteral("Sensor Not Stored"), Icon::Critical);
}
