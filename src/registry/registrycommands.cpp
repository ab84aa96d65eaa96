/*
 * The sensor list's Add, Edit and Delete commands. Add and Edit set globals::EditIndex (0 for Add,
 * the selected entry for Edit) before opening the modal editor, which reads it. Delete marks the
 * selected entry's UID "del" and saves; SaveSensorBase leaves marked records out of the file and
 * then drops them from the table.
 */
#include "registrycommands.h"

#include "common/busycursor.h"
#include "common/prompter.h"
#include "frmsensorMan.h"
#include "registrystate.h"
#include "sensorbase.h"
#include "sensorlist.h"

#include <QListWidget>

using Icon = Prompter::Icon;

namespace registrycommands {

namespace {
    void openEditor(QListWidget *lstsensors, QWidget *owner)
    {
        frmsensorMan editor(lstsensors, owner);
        // Blocks until the editor closes; the dialog lives on this stack frame only.
        editor.exec();
    }
} // namespace

void cmdUAdd_Click(QListWidget *lstsensors, QWidget *owner)
{
    globals::EditIndex = 0;
    openEditor(lstsensors, owner);
}

void cmdUEdit_Click(QListWidget *lstsensors, QWidget *owner)
{
    if (globals::SensorCount() == 0) {
        Prompter::tell(QStringLiteral("No Sensors are currently listed.  Choose Add to add a sensor."),
                       Icon::Exclamation, QStringLiteral("Edit Sensor"));
        return;
    }
    const int index = selectedSensorIndex(lstsensors);
    // Index 0 means no sensor is selected.
    if (index == 0) { // nothing selected: never an Add in disguise
        Prompter::tell(QStringLiteral("Please Select a Sensor from the Sensor List"), Icon::Exclamation,
                       QStringLiteral("Edit Sensor"));
        return;
    }
    globals::EditIndex = static_cast<qint16>(index);
    openEditor(lstsensors, owner);
}

void cmdUdel_Click(QListWidget *lstsensors)
{
    const int index = selectedSensorIndex(lstsensors);
    if (index == 0) {
        Prompter::tell(QStringLiteral("Please Select a Sensor from the Sensor List"), Icon::Exclamation,
                       QStringLiteral("Delete Sensor"));
        return;
    }
    const Prompter::Message question {
        QStringLiteral("You've selected sensor: ") + globals::Sensors[index].sname
            + QStringLiteral(" for Removal.  Are you Sure you want to delete this Sensor?"),
        QStringLiteral("Delete Sensor"), Icon::Question, Prompter::Buttons::YesNoCancel, 2
    };
    // Only Yes deletes; No, Cancel or closing the box keep the sensor.
    if (Prompter::ask(question) != Prompter::Answer::Yes)
        return;

    BusyCursor busy;
    const QString uid = globals::Sensors[index].uid;
    // The "del" mark is what the save leaves out; on failure the UID is put back below, so the
    // table keeps the sensor.
    globals::Sensors[index].uid = QStringLiteral("del");
    const bool saved = SaveSensorBase();
    if (!saved)
        globals::Sensors[index].uid = uid; // not deleted: the sensor stays as it was
    FillSensorList(lstsensors);
    busy.restore();
    if (!saved)
        Prompter::tell(QStringLiteral("Sensor Not Deleted"), Icon::Critical);
}

} // namespace registrycommands
