// The terminal's received-text display: the text area's bound under any notification, on every kind of
// text area the terminal uses.
#include "terminal/bufferedtextarea.h"
#include "terminal/showreceivedtext.h"
#include "terminal/textarea.h"

#include <QPlainTextEdit>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

QString crlfPlain(const QString &text) // the text box's form of a text whose lines end in CR LF
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

QString filler(qsizetype n)
{
    QString s;
    s.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        s += QChar(char16_t('a' + i % 26));
    return s;
}

// One of the terminal's text areas over its own text box, started with `text`.
struct AreaUnderTest {
    QPlainTextEdit edit;
    std::unique_ptr<TextArea> area;
    std::function<void()> settle = [] { };
};

std::unique_ptr<AreaUnderTest> makeArea(int kind, const QString &text)
{
    auto a = std::make_unique<AreaUnderTest>();
    a->edit.setPlainText(crlfPlain(text));
    if (kind == 0) {
        a->area = std::make_unique<StringTextArea>(text);
    } else if (kind == 1) {
        a->area = std::make_unique<PlainTextArea>(&a->edit);
    } else {
        auto *buffered = new BufferedTextArea(&a->edit);
        a->area.reset(buffered);
        a->settle = [buffered] { buffered->flush(); };
    }
    return a;
}

const char *const kAreaKinds[] = { "string", "box", "buffered" };

} // namespace

class TestTermView : public QObject {
    Q_OBJECT
private slots:
    // The cut before new text goes in: the first 4096 characters, or as many more as bring the area back
    // within 16000, and never half of a CR LF.
    void boundCut_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("cut");
        for (int kind = 0; kind < 3; ++kind) {
            auto row = [&](const char *name, const QString &before, qsizetype cut) {
                QTest::addRow("%s: %s", kAreaKinds[kind], name) << kind << before << cut;
            };
            row("16000 stays", filler(16000), 0);
            row("16001 loses 4096", filler(16001), 4096);
            row("20096 loses 4096", filler(20096), 4096);
            row("20097 loses 4097", filler(20097), 4097);
            row("30000 comes back to 16000", filler(30000), 14000);
            row("CR LF at the 4096 cut", filler(4095) + "\r\n" + filler(11904), 4097);
            row("CR LF at a larger cut", filler(13999) + "\r\n" + filler(15999), 14001);
            row("CR LF just before a larger cut", filler(13998) + "\r\n" + filler(16000), 14000);
            row("lines of CR LF only", QString("\r\n").repeated(12000), 8000);
        }
    }
    void boundCut()
    {
        QFETCH(int, kind);
        QFETCH(QString, before);
        QFETCH(qsizetype, cut);
        auto a = makeArea(kind, before);
        ShowReceivedText(*a->area, QStringLiteral("Z"), nullptr);
        a->settle();
        const QString expected = before.mid(cut) + QLatin1Char('Z');
        QCOMPARE(a->area->length(), expected.size());
        QCOMPARE(a->area->text(), expected);
        if (kind > 0)
            QCOMPARE(a->edit.toPlainText(), crlfPlain(expected));
    }

    // A device that ends its lines with CR alone: each notification of "a" CR pairs grows by half on the
    // way in. The area holds at most 16000 characters plus one notification, however long it goes on.
    void boundHoldsUnderCrFlood_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = 0; kind < 3; ++kind)
            QTest::newRow(kAreaKinds[kind]) << kind;
    }
    void boundHoldsUnderCrFlood()
    {
        QFETCH(int, kind);
        auto a = makeArea(kind, QString());
        const QString notification = QStringLiteral("a\r").repeated(2048); // 4096 bytes, 6144 characters
        for (int i = 0; i < 60; ++i) {
            ShowReceivedText(*a->area, notification, nullptr);
            QVERIFY2(a->area->length() <= receivedtext::kBound + 6144,
                     qPrintable(QStringLiteral("%1 characters after %2 notifications")
                                    .arg(a->area->length())
                                    .arg(i + 1)));
        }
        a->settle();
        const QString text = a->area->text();
        QVERIFY(text.startsWith(QStringLiteral("a\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("a\r\n")));
        if (kind > 0)
            QCOMPARE(a->edit.toPlainText(), crlfPlain(text));
    }
};

QTEST_MAIN(TestTermView)
#include "tst_termview.moc"
