// kxpz-run's jsonl events against the manual page's table of them: every object of every kind
// of run has exactly the members the table gives its event (those in brackets when they
// apply), the members every object has, and the number of the step it is about.

#include "PtyPair.h"
#include "RunProcess.h"
#include "ScriptedUnit.h"
#include "SimUnit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

struct Members {
    QSet<QString> always, sometimes;
};

// The table of the manual page's OUTPUT section: "event<TAB>members", a long list in a T{ T}
// block, "[member]" for one that is there only when it applies.
QMap<QString, Members> DocumentedEvents() {
    QFile page(QStringLiteral(KXPZ_SOURCE_DIR "/dist/man/kxpz-run.1.in"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = page.readAll().split('\n');
    QMap<QString, Members> events;
    qsizetype i = lines.indexOf("event\tmembers");
    if (i < 0 || i + 1 >= lines.size() || lines.at(i + 1) != "_")
        return {};
    for (i += 2; i < lines.size() && lines.at(i) != ".TE"; ++i) {
        const qsizetype tab = lines.at(i).indexOf('\t');
        const QString event = QString::fromUtf8(lines.at(i).left(tab));
        QByteArray list = lines.at(i).mid(tab + 1);
        if (list == "T{")
            for (list.clear(); ++i < lines.size() && lines.at(i) != "T}";)
                list += lines.at(i) + ' ';
        Members &m = events[event];
        for (QByteArray member : list.split(',')) {
            member = member.replace("\\%", "").replace("\\-", "-").trimmed();
            if (member.isEmpty())
                continue;
            if (member.startsWith('[') && member.endsWith(']'))
                m.sometimes << QString::fromUtf8(member.mid(1, member.size() - 2));
            else
                m.always << QString::fromUtf8(member);
        }
    }
    return events;
}

QList<QJsonObject> Objects(const QByteArray &out) {
    QList<QJsonObject> all;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            all << QJsonDocument::fromJson(line).object();
    return all;
}

} // namespace

class TestEvents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        documented = DocumentedEvents();
        QVERIFY2(documented.size() > 15, "no table of events in the manual page");
    }

    // Each kind of run, and for the events about a step the step they name.
    void eventsHaveTheirMembers_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("events"); // the events this run must have
        QTest::newRow("a loop with failures")
            << "loop"
            << QStringList{"start",  "open",   "round",  "step",  "traffic", "status",  "outcome",
                           "expect", "listen", "failed", "steps", "loop",    "summary", "close"};
        QTest::newRow("a script from a file") << "script" << QStringList{"step", "expect"};
        QTest::newRow("a usage error") << "usage" << QStringList{"error"};
        QTest::newRow("a port not opened") << "unopened" << QStringList{"error", "summary"};
        QTest::newRow("a signal") << "signal" << QStringList{"interrupted", "close"};
        QTest::newRow("many units") << "units" << QStringList{"unit", "units"};
    }
    void eventsHaveTheirMembers() {
        QFETCH(QString, kind);
        QFETCH(QStringList, events);
        QTemporaryDir dir;
        QByteArray out;
        int failedStep = 0; // the failure events' step, where it is known
        if (kind == "loop") {
            Sim sim(dir.filePath("unit"));
            const RunResult r = RunKxpz({"--port", sim.link, "--repeat", "2", "--unit-id", "rig-1",
                                         "--format", "jsonl", "Read", "expect A within 900ms",
                                         R"(expect B: "123")", "pause 10ms", "listen 50ms"});
            QCOMPARE(r.exitCode, 1);
            out = r.out;
            failedStep = 3;
        } else if (kind == "script") {
            Sim sim(dir.filePath("unit"));
            QFile script(dir.filePath("script"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("# the card\nRead\nexpect A\n");
            script.close();
            const RunResult r = RunKxpz(
                {"--port", sim.link, "--format", "jsonl", "--script", dir.filePath("script")});
            QCOMPARE(r.exitCode, 0);
            out = r.out;
        } else if (kind == "usage") {
            const RunResult r = RunKxpz({"--format", "jsonl", "--port", "/dev/null", "--bogus"});
            QCOMPARE(r.exitCode, 2);
            out = r.out;
        } else if (kind == "unopened") {
            const RunResult r =
                RunKxpz({"--format", "jsonl", "--port", dir.filePath("none"), "Read"});
            QCOMPARE(r.exitCode, 3);
            out = r.out;
        } else if (kind == "signal") {
            PtyPair pty;
            ScriptedUnit unit(pty.master());
            KeepFromChildren(pty.master());
            QProcess run;
            run.start(RunPath(), {"--port", pty.slavePath(), "--format", "jsonl", "listen 30s"});
            QVERIFY(WaitForOutput(run, out, "\"event\":\"step\""));
            QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
            ::kill(pid_t(run.processId()), SIGTERM);
            QVERIFY(run.waitForFinished(10000));
            out += run.readAllStandardOutput();
            QCOMPARE(run.exitCode(), 143);
        } else {
            Sim a(dir.filePath("a")), b(dir.filePath("b"));
            const RunResult r =
                RunKxpz({"--port", a.link, "--port", b.link, "--format", "jsonl", "Read"});
            QCOMPARE(r.exitCode, 0);
            out = r.out;
        }
        const QList<QJsonObject> all = Objects(out);
        QVERIFY2(!all.isEmpty(), out.constData());
        QSet<QString> seen;
        int stepUnderWay = 0;
        for (const QJsonObject &o : all) {
            const QString event = o.value("event").toString();
            const QByteArray shown = QJsonDocument(o).toJson(QJsonDocument::Compact);
            QVERIFY2(documented.contains(event), shown.constData());
            seen << event;
            // What every object has, then what its event has.
            const QStringList names = o.keys();
            QSet<QString> keys(names.begin(), names.end());
            for (const char *common : {"time", "event", "text", "step"}) {
                // A traffic line's text is its hex.
                if (event == "traffic" && QLatin1String(common) == QLatin1String("text"))
                    continue;
                QVERIFY2(keys.contains(QLatin1String(common)), shown.constData());
                keys.remove(QLatin1String(common));
            }
            QVERIFY2(o.value("step").isDouble(), shown.constData());
            const bool looping = kind == "loop" && event != "start" && event != "open" &&
                                 event != "steps" && event != "loop" && event != "summary" &&
                                 event != "close";
            QCOMPARE(keys.remove(QStringLiteral("round")), looping);
            const Members &m = documented.value(event);
            // A labelled run labels every object; the start and unit events name it anyway.
            if ((kind == "loop" || kind == "units") && event != "units" &&
                !m.always.contains(QStringLiteral("unit")))
                QVERIFY2(keys.remove(QStringLiteral("unit")), shown.constData());
            for (const QString &member : m.always)
                QVERIFY2(keys.contains(member), qPrintable(member + ": " + shown));
            keys -= m.always;
            keys -= m.sometimes;
            QVERIFY2(keys.isEmpty(), qPrintable(QStringList(keys.values()).join(u',') + ": " +
                                                QString::fromUtf8(shown)));
            // The step each event is about.
            const int step = o.value("step").toInt();
            if (event == "step")
                stepUnderWay = step;
            if (event == "failed")
                QVERIFY2(o.contains("more") ? step == 0
                                            : step >= 1 && (failedStep == 0 || step == failedStep),
                         shown.constData());
            else if (event == "steps")
                QVERIFY2(step >= 1 && step <= 5, shown.constData());
            else if (event == "traffic" || event == "status" || event == "outcome" ||
                     event == "expect" || event == "listen" || event == "interrupted")
                QVERIFY2(step >= 1 && step == stepUnderWay, shown.constData());
            else if (event != "step")
                QVERIFY2(step == 0, shown.constData());
            if (event == "step")
                QVERIFY(o.contains(kind == "script" ? "line" : "argument"));
        }
        for (const QString &event : events)
            QVERIFY2(seen.contains(event), qPrintable(event));
        if (kind == "loop") {
            // Each step's steps event, in order.
            QList<int> steps;
            for (const QJsonObject &o : all)
                if (o.value("event") == "steps")
                    steps << o.value("step").toInt();
            QCOMPARE(steps, (QList<int>{1, 2, 3, 4, 5}));
        }
    }

private:
    QMap<QString, Members> documented;
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
