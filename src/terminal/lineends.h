#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Line ends both ways: what a received CR, LF and CR LF make in the text area (and so in the log), and
// what the Enter key sends.
namespace lineends {

// Received line ends. The terminal's own rule is the default: a CR makes a new line and a lone LF adds
// nothing. The others never lose a lone LF.
enum class NewLineOn {
    Cr, // CR makes a new line, LF adds nothing
    Lf, // LF makes a new line, CR adds nothing
    Any, // CR, LF or CR LF each make one new line
};

// What Enter sends.
enum class EnterSends { Cr, Lf, CrLf };

// The choices as the properties dialog lists them and the settings store keeps them, in enum order.
QStringList newLineRows(); // "CR", "LF", "CR, LF or CR LF"
QStringList enterRows(); // "CR", "LF", "CR LF"
// A stored text as a choice; the default for an empty or unknown text.
NewLineOn newLineFrom(const QString &text);
EnterSends enterFrom(const QString &text);
QString textOf(NewLineOn on);
QString textOf(EnterSends enter);

QString enterText(EnterSends enter);

// Received text into the area's form, every line ending in CR LF. Keeps what it needs between
// notifications: a CR LF split over two arrivals is still one line end.
class Reader {
public:
    explicit Reader(NewLineOn on = NewLineOn::Cr) : m_on(on) { }
    void setRule(NewLineOn on);
    NewLineOn rule() const { return m_on; }
    QString apply(const QString &text);

private:
    NewLineOn m_on;
    bool m_afterCr = false; // the last character read was a CR
};

} // namespace lineends
