// The window on a line that never goes quiet: every received byte is in exactly one "RD:" line
// of the monitor, in order, in either view, no box is shown, and a clean data frame is
// acknowledged once the line is quiet again.

#include "LineStream.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ScriptedUnit.h"
#include "WidgetText.h"
#include "frmMain.h"
#include "modFunction.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace stream;

namespace {

const qsizetype Bound = 10921;

struct ShownLine {
    QByteArray source;
    QByteArray mode;
};

// The window, noting each line it is given before it shows it.
class NotingMain : public frmMain {
public:
    using frmMain::frmMain;
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        given.append({Source, Mode});
        frmMain::ShowMonitor(Source, Mode);
    }
    QList<ShownLine> given;
};

struct Rig {
    explicit Rig(bool ascii)
        : window(std::make_unique<NotingMain>(QMap<qint16, QString>{{1, pty.slavePath()}})) {
        window->show();
        window->menBitlengthValue.at(1)->trigger(); // 8 bits and no parity: every byte value
        window->menParityValue.at(2)->trigger();
        window->menCommNo.at(0)->trigger();
        if (ascii)
            window->optASCII->click();
        window->cmdClearMonitor->click();
        window->given.clear();
    }
    QList<QByteArray> receptions() const {
        QList<QByteArray> out;
        for (const ShownLine &l : window->given)
            if (l.mode == "RD:")
                out << l.source;
        return out;
    }
    qsizetype received() const {
        qsizetype n = 0;
        for (const QByteArray &r : receptions())
            n += r.size();
        return n;
    }
    // The monitor's text, one "\n" between blocks.
    QString monitor() const {
        QString text = window->txtMonitor->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }
    // What the monitor holds when every line given was appended whole, in the view shown.
    QString expectedMonitor(const QString &view) const {
        QString text;
        for (const ShownLine &l : window->given)
            text += QLatin1Char('\n') +
                    (l.mode.isEmpty()
                         ? WidgetText(l.source)
                         : TrafficLineText(l.mode + modFunction::ConvertDisplay(l.source, view)));
        return text;
    }

    RecordingSeam seam;
    PtyPair pty;
    ScriptedUnit unit{pty.master()};
    std::unique_ptr<NotingMain> window;
};

} // namespace

class TestConsoleStream : public QObject {
    Q_OBJECT
private slots:
    void everyByteInOneLine_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("ascii");
        for (const bool ascii : {false, true}) {
            const char *view = ascii ? "ASCII" : "HEX";
            QTest::addRow("frames, unpaced, %s", view) << frames(3 * Bound + 555, 11) << 0 << ascii;
            QTest::addRow("random, unpaced, %s", view)
                << randomBytes(3 * Bound + 555, 12) << 0 << ascii;
            QTest::addRow("frames, 115200 baud, %s", view)
                << frames(2 * Bound + 333, 13) << 115200 << ascii;
            QTest::addRow("random, 115200 baud, %s", view)
                << randomBytes(2 * Bound + 333, 14) << 115200 << ascii;
        }
    }
    void everyByteInOneLine() {
        QFETCH(QByteArray, sent);
        QFETCH(int, baud);
        QFETCH(bool, ascii);
        Rig rig(ascii);
        QVERIFY(rig.window->MSComm1.PortOpen());
        rig.unit.send(paced(sent, baud));
        QTRY_COMPARE_WITH_TIMEOUT(rig.received(), sent.size(), 60000);

        const QByteArray fault = receptionsFault(rig.receptions(), sent, Bound);
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(rig.seam.boxes.size(), 0);
        // Each line given is in the monitor whole, in order, in the view chosen.
        const QString view = ascii ? QStringLiteral("ASCII") : QStringLiteral("HEX");
        QCOMPARE(fnv(rig.monitor().toUtf8()), fnv(rig.expectedMonitor(view).toUtf8()));
        QCOMPARE(rig.monitor().size(), rig.expectedMonitor(view).size());
        if (!ascii) {
            // Read back from the monitor alone: the "RD:" lines hold the bytes sent.
            QByteArray shown;
            for (const QString &line : rig.monitor().split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("RD:")))
                    shown += QByteArray::fromHex(line.mid(3).toLatin1());
            QCOMPARE(shown.size(), sent.size());
            QCOMPARE(fnv(shown), fnv(sent));
        }

        // Quiet again: a clean data frame is acknowledged as usual.
        QTest::qWait(1500);
        const qsizetype answered = rig.unit.received().size();
        const qsizetype linesBefore = rig.window->given.size();
        const QByteArray frame = QByteArray::fromHex("02413132330372");
        rig.unit.send({{0, frame}});
        QTRY_COMPARE(rig.unit.received().mid(answered), QByteArray("\x06"));
        QTest::qWait(150);
        QCOMPARE(rig.unit.received().mid(answered), QByteArray("\x06"));
        QCOMPARE(rig.window->given.size(), linesBefore + 2);
        QCOMPARE(rig.window->given.at(linesBefore).source, frame);
        QCOMPARE(rig.window->given.at(linesBefore + 1).source, QByteArray("\x06"));
        QCOMPARE(rig.window->labMessage->text(), QStringLiteral("Status : Read response"));
        const QString tail = rig.monitor().right(30);
        QVERIFY2(tail.endsWith(ascii ? QStringLiteral("\nRD:\x02"
                                                      "A123\x03r\nSD:\x06")
                                     : QStringLiteral("\nRD:02 41 31 32 33 03 72\nSD:06")),
                 qPrintable(tail));
        QCOMPARE(rig.seam.boxes.size(), 0);
    }
};

QTEST_MAIN(TestConsoleStream)
#include "tst_stream.moc"
