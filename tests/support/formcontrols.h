/*
 * Looks up a form's controls by object name and gathers them into structs a test can use.
 * `control` finds a child of the given type and name under the form and aborts the run with qFatal
 * when none matches, so a renamed or retyped control fails at once rather than yielding a null
 * pointer. MainControls and EditorControls resolve every member in their constructors, so building
 * one checks the whole form up front.
 */
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

// The controls of a console window as the operator meets them: found by name, the way a test reaches a
// form without its generated internals.
template<class T> T *control(const QWidget &form, const char *name)
{
    // findChild searches recursively and matches type as well as name: a child with this name but
    // another class counts as missing.
    T *c = form.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// The pointers are borrowed from the form, which owns the widgets; they dangle once the form is
// destroyed.
struct MainControls {
    explicit MainControls(const QWidget &w)
        : lstC(control<QListWidget>(w, "lstC")),
          lstsensors(control<QListWidget>(w, "lstsensors")),
          lbltemperature(control<QLabel>(w, "lbltemperature")),
          lblbatstat(control<QLabel>(w, "lblbatstat")),
          lblupdatetime(control<QLabel>(w, "lblupdatetime")),
          lblnid(control<QLabel>(w, "lblnid")),
          lbluid(control<QLabel>(w, "lbluid")),
          lblversion(control<QLabel>(w, "lblversion")),
          Label1(control<QLabel>(w, "Label1")),
          Label7(control<QLabel>(w, "Label7")),
          Image1(control<QLabel>(w, "Image1")),
          cmdSrefresh(control<QPushButton>(w, "cmdSrefresh")),
          cmdLocator_0(control<QPushButton>(w, "cmdLocator_0")),
          cmdLocator_1(control<QPushButton>(w, "cmdLocator_1")),
          cmdCupdate(control<QPushButton>(w, "cmdCupdate")),
          cmdCconfig(control<QPushButton>(w, "cmdCconfig")),
          cmdTerm(control<QPushButton>(w, "cmdTerm")),
          cmdQuit(control<QPushButton>(w, "cmdQuit")),
          cmdLocator(control<QButtonGroup>(w, "cmdLocator"))
    {
    }
    QListWidget *lstC, *lstsensors;
    QLabel *lbltemperature, *lblbatstat, *lblupdatetime, *lblnid, *lbluid, *lblversion, *Label1, *Label7,
        *Image1;
    QPushButton *cmdSrefresh, *cmdLocator_0, *cmdLocator_1, *cmdCupdate, *cmdCconfig, *cmdTerm, *cmdQuit;
    // A QButtonGroup is not a widget, so it is found only when the group's QObject parent lies
    // within the form.
    QButtonGroup *cmdLocator;
};

struct EditorControls {
    // Same lookup and ownership as MainControls, for the sensor editor form.
    explicit EditorControls(const QWidget &w)
        : txtUID(control<QLineEdit>(w, "txtUID")),
          txtNID(control<QLineEdit>(w, "txtNID")),
          txtname(control<QLineEdit>(w, "txtname")),
          txtdeployloc(control<QLineEdit>(w, "txtdeployloc")),
          txtnotes(control<QLineEdit>(w, "txtnotes")),
          lbltitle(control<QLabel>(w, "lbltitle")),
          lblnamehelp(control<QLabel>(w, "lblnamehelp")),
          cmdSave(control<QPushButton>(w, "cmdSave")),
          cmdcancel(control<QPushButton>(w, "cmdcancel"))
    {
    }
    QLineEdit *txtUID, *txtNID, *txtname, *txtdeployloc, *txtnotes;
    QLabel *lbltitle, *lblnamehelp;
    QPushButton *cmdSave, *cmdcancel;
};
