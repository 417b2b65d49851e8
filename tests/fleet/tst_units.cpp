// kxpz-run over many units: one child per unit started together, lines labelled with the unit,
// the worst status, one line per unit, signals forwarded; the units file; ports by identity.

#include "ChildSignal.h"
#include "ProcessTree.h"
#include "RunProcess.h"
#include "SimUnit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// The text of a labelled line, without its time stamp: "[label] text".
QList<QByteArray> Labelled(const RunResult &r, const QString &label) {
    QList<QByteArray> texts;
    const QByteArray prefix = "[" + label.toUtf8() + "] ";
    for (const QByteArray &text : r.texts())
        if (text.startsWith(prefix))
            texts << text.mid(prefix.size());
    return texts;
}

int IndexOf(const QList<QByteArray> &lines, const QByteArray &part) {
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(part))
            return i;
    return -1;
}

} // namespace

class TestUnits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // A silent unit does not hold up the others: the answering unit's whole run is over before
    // the silent one's command has timed out. Every line but the last is labelled; the worst
    // status wins; one line per unit at the end, in the order the units were given.
    void unitsRunTogether() {
        Sim quiet(dir.filePath("quiet"), {"--silent"});
        Sim fine(dir.filePath("fine"));
        const RunResult r =
            RunKxpz({"--port", quiet.link, "--port", fine.link, "Read", "expect A"});
        QCOMPARE(r.exitCode, 1);
        const QList<QByteArray> texts = r.texts();
        const int fineDone = IndexOf(texts, "[" + fine.link.toUtf8() +
                                                "] Summary : 2 of 2 steps run, 1 expectations met");
        const int quietTimedOut = IndexOf(
            texts, "[" + quiet.link.toUtf8() + "] Status : Communication error.  No response");
        QVERIFY2(fineDone >= 0 && quietTimedOut > fineDone, r.out.constData());
        QCOMPARE(Labelled(r, fine.link).count(QByteArray("SD:02 31 03 32")), 1);
        QVERIFY(Labelled(r, quiet.link).contains("Expect : FAILED, wanted A, got no-response"));
        for (const QByteArray &text : texts.mid(0, texts.size() - 1))
            QVERIFY2(text.startsWith("[" + quiet.link.toUtf8() + "] ") ||
                         text.startsWith("[" + fine.link.toUtf8() + "] "),
                     text.constData());
        QCOMPARE(texts.mid(texts.size() - 3),
                 (QList<QByteArray>{"[" + quiet.link.toUtf8() + "] Unit : failed, exit status 1",
                                    "[" + fine.link.toUtf8() + "] Unit : passed, exit status 0",
                                    "Units : 2 units, 1 passed, 1 failed, 0 port not opened or "
                                    "lost, 0 other, exit status 1"}));
        // Every error reaches standard error too: the failing unit's, labelled, and no other.
        QCOMPARE(r.err, "kxpz-run: [" + quiet.link.toUtf8() +
                            "] failed: argument 2: expect A: wanted A, got no-response\n");
    }

    void worstStatus_data() {
        // fine, failing (NAKs every send), missing, held (by another kxpz-run: busy)
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("status");
        QTest::newRow("all pass") << QStringList{"fine", "fine"} << 0;
        QTest::newRow("1 over 0") << QStringList{"fine", "failing"} << 1;
        QTest::newRow("3 over 1") << QStringList{"failing", "missing", "fine"} << 3;
        QTest::newRow("5 over 1") << QStringList{"failing", "held", "fine"} << 5;
        QTest::newRow("3 over 5") << QStringList{"held", "missing"} << 3;
    }
    void worstStatus() {
        QFETCH(QStringList, kinds);
        QFETCH(int, status);
        std::vector<std::unique_ptr<Sim>> sims;
        std::vector<std::unique_ptr<QProcess>> holders;
        QStringList arguments;
        for (int i = 0; i < kinds.size(); ++i) {
            const QString link = dir.filePath(QStringLiteral("worst%1").arg(i));
            if (kinds[i] != QLatin1String("missing"))
                sims.push_back(std::make_unique<Sim>(link, kinds[i] == QLatin1String("failing")
                                                               ? QStringList{"--nak", "1000"}
                                                               : QStringList{}));
            if (kinds[i] == QLatin1String("held")) {
                holders.push_back(std::make_unique<QProcess>());
                holders.back()->start(RunPath(), {"--port", link, "listen 20s"});
                QByteArray out;
                QVERIFY(WaitForOutput(*holders.back(), out, "Step 1"));
            }
            arguments << "--port" << link;
        }
        const RunResult r = RunKxpz(arguments + QStringList{"Read", "expect A"});
        QCOMPARE(r.exitCode, status);
        for (int i = 0; i < kinds.size(); ++i) {
            const QString label = dir.filePath(QStringLiteral("worst%1").arg(i));
            const int expected = kinds[i] == QLatin1String("fine")      ? 0
                                 : kinds[i] == QLatin1String("failing") ? 1
                                 : kinds[i] == QLatin1String("held")    ? 5
                                                                        : 3;
            QCOMPARE(Labelled(r, label).count("Unit : " + UnitResult(expected) + ", exit status " +
                                              QByteArray::number(expected)),
                     1);
            int summaries = 0;
            for (const QByteArray &text : Labelled(r, label))
                summaries += text.startsWith("Summary : ");
            QCOMPARE(summaries, 1);
        }
        for (const auto &holder : holders) {
            holder->terminate();
            QVERIFY(holder->waitForFinished(5000));
        }
        if (status == 3 && kinds.size() > 2)
            QVERIFY2(
                r.err.contains("kxpz-run: [" + dir.filePath("worst1").toUtf8() + "] cannot open "),
                r.err.constData());
    }

    // Mistakes found before anything is sent: status 2, and no unit hears a byte.
    void usageErrorsSendNothing_data() {
        QTest::addColumn<QByteArray>("unitsFile");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("script error")
            << QByteArray("UNIT\nUNIT2\n") << QStringList{"Read", "expect Q"}
            << QByteArray("step argument 2 (\"expect Q\")");
        QTest::newRow("bad settings")
            << QByteArray("UNIT settings=9600,x,7,1\n") << QStringList{"Read"}
            << QByteArray("units line 1: bad settings \"9600,x,7,1\"");
        QTest::newRow("unknown field")
            << QByteArray("# bench\n\nUNIT speed=9600\n") << QStringList{"Read"}
            << QByteArray("units line 3: \"speed=9600\" is not "
                          "settings=SETTINGS, id=LABEL or answer-time=TIME");
        QTest::newRow("same label") << QByteArray("UNIT id=a\nUNIT2 id=a\n") << QStringList{"Read"}
                                    << QByteArray("units: two units are labelled a");
        QTest::newRow("same port") << QByteArray("UNIT\nUNIT id=b\n") << QStringList{"Read"}
                                   << QByteArray("is given for two units");
        QTest::newRow("malformed url") << QByteArray("UNIT\ntcp://127.0.0.1\n")
                                       << QStringList{"Read"} << QByteArray("tcp://127.0.0.1");
        QTest::newRow("no units") << QByteArray("# nothing\n") << QStringList{"Read"}
                                  << QByteArray("no units");
        // The system would take the port only up to the NUL, and the rest of the line would
        // be lost.
        QTest::newRow("a NUL") << QByteArray("# bench\nUNIT\0 id=b\n", 18) << QStringList{"Read"}
                               << QByteArray("units line 2: a NUL byte at character ");
        QTest::newRow("a line over 1 MiB")
            << "UNIT\n" + QByteArray((1 << 20) + 1, 'x') + '\n'
            << QStringList{"Read"}
            << QByteArray("units line 2: the line is longer than the limit of 1 MiB\n");
        QTest::newRow("not UTF-8") << QByteArray("UNIT\n/dev/caf\xE9\n") << QStringList{"Read"}
                                   << QByteArray("units line 2: the line is not UTF-8 text\n");
        QByteArray many = "UNIT\n";
        for (int i = 1; i <= 1024; ++i)
            many += "/dev/kxpz-no-such-port-" + QByteArray::number(i) + '\n';
        QTest::newRow("too many units")
            << many << QStringList{"Read"}
            << QByteArray("units: 1025 units, over the limit of 1024 units in one run\n");
    }
    void usageErrorsSendNothing() {
        QFETCH(QByteArray, unitsFile);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, error);
        Sim sim(dir.filePath("idle"));
        QFile file(dir.filePath("units"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(unitsFile.replace("UNIT2", dir.filePath("idle2").toUtf8())
                       .replace("UNIT", sim.link.toUtf8()));
        file.close();
        const RunResult r = RunKxpz(QStringList{"--units", file.fileName()} + steps);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains(error), r.err.constData());
        sim.process.waitForReadyRead(300);
        QVERIFY(!sim.process.readAllStandardOutput().contains("recv"));
    }

    // A units file without end is read no further than the bounds of a script: status 2 with
    // the reason, in a few seconds and a few tens of megabytes.
    void endlessUnitsFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("one endless line")
            << "/dev/zero"
            << QByteArray("kxpz-run: /dev/zero line 1: the line is longer than the limit of 1 "
                          "MiB\n");
        QTest::newRow("endless lines")
            << "/dev/urandom"
            << QByteArray("kxpz-run: the units file /dev/urandom is longer than the limit of 16 "
                          "MiB\n");
    }
    void endlessUnitsFile() {
        QFETCH(QString, file);
        QFETCH(QByteArray, error);
        const RunResult r = RunKxpz({"--units", file, "Read"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, error.replace("\n", "\nTry 'kxpz-run --help' for more information.\n"));
        QCOMPARE(r.out, QByteArray());
    }

    // A units file gives each unit its settings and label; the steps come from standard input
    // to every unit alike; jsonl events carry the unit.
    void unitsFileAndJsonl() {
        Sim left(dir.filePath("left")), right(dir.filePath("right"));
        QFile file(dir.filePath("bench.units"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# two stations\n" + left.link.toUtf8() + "  id=left\n" + right.link.toUtf8() +
                   "\tsettings=19200,e,7,1 id=right\n");
        file.close();
        QProcess p;
        p.start(RunPath(), {"--units", file.fileName(), "--format", "jsonl", "--script", "-"});
        p.write("# stdin\nRead\nexpect A: \"123\"\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QMap<QString, QStringList> events;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            const QString event = o.value("event").toString();
            if (event == QLatin1String("open"))
                QCOMPARE(o.value("settings").toString(),
                         o.value("unit") == QLatin1String("left") ? "9600,e,7,1" : "19200,e,7,1");
            if (event == QLatin1String("expect"))
                QCOMPARE(o.value("met").toBool(), true);
            if (event == QLatin1String("units")) {
                QCOMPARE(o.value("passed").toInt(), 2);
                QCOMPARE(o.value("exit").toInt(), 0);
                QVERIFY(!o.contains("unit"));
                continue;
            }
            events[o.value("unit").toString()] << event;
        }
        QCOMPARE(events.keys(), (QStringList{"left", "right"}));
        for (const QStringList &unit : std::as_const(events)) {
            QCOMPARE(unit.count("step"), 2);
            QCOMPARE(unit.count("summary"), 1);
            QCOMPARE(unit.last(), QStringLiteral("unit"));
        }
    }

    // SIGTERM and SIGINT reach every child, each ends and is reported, and the run ends with
    // 128 + the signal's number.
    void signalsReachEveryChild_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsReachEveryChild() {
        QFETCH(int, signal);
        Sim a(dir.filePath("sig-a")), b(dir.filePath("sig-b"));
        QProcess p;
        p.start(RunPath(), {"--port", a.link, "--port", b.link, "listen 60s"});
        QByteArray out;
        QVERIFY(WaitForOutput(p, out, "[" + a.link.toUtf8() + "] Step 1"));
        QVERIFY(WaitForOutput(p, out, "[" + b.link.toUtf8() + "] Step 1"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(SignalChild(p, signal));
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        // Each child ended its listen, closed its port and wrote its summary.
        for (const Sim *sim : {&a, &b}) {
            const QByteArray label = "[" + sim->link.toUtf8() + "] ";
            QVERIFY2(out.contains(label + "Close " + sim->link.toUtf8()), out.constData());
            QVERIFY2(out.contains(label + "Summary : 1 of 1 steps run"), out.constData());
            QVERIFY2(out.contains(label + "Unit : ended by SIG" +
                                  (signal == SIGTERM ? "TERM" : "INT") + ", exit status " +
                                  QByteArray::number(128 + signal)),
                     out.constData());
        }
        QVERIFY2(out.contains("Units : 2 units"), out.constData());
    }

    // A signal that comes while the children are still starting (before they could install
    // their own handlers) is held until they can take it: each unit still ends by its end path
    // (its port closed, or, when the signal came before the open, never opened) and writes its
    // summary, and the run ends with 128 + the signal. The parent is signalled as
    // soon as it catches the signal itself, which is just before it starts the children; a few
    // rounds, since the window is a few milliseconds wide.
    void signalWhileChildrenStart_data() { signalsReachEveryChild_data(); }
    void signalWhileChildrenStart() {
        QFETCH(int, signal);
        Sim a(dir.filePath("early-a")), b(dir.filePath("early-b"));
        for (int round = 1; round <= 4; ++round) {
            QProcess p;
            p.start(RunPath(), {"--port", a.link, "--port", b.link, "listen 60s"});
            QVERIFY(p.waitForStarted(5000));
            QVERIFY2(WaitForHandler(pid_t(p.processId()), signal), "no handler in the parent");
            QVERIFY(SignalChild(p, signal));
            QVERIFY(p.waitForFinished(10000));
            const QByteArray out = p.readAllStandardOutput();
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 128 + signal);
            const QByteArray name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
            for (const Sim *sim : {&a, &b}) {
                const QByteArray label = "[" + sim->link.toUtf8() + "] ";
                QVERIFY2(
                    out.contains(label + "Close " + sim->link.toUtf8()) ||
                        (out.contains(label + "Interrupted : " + name + " before the first step") &&
                         !out.contains(label + "Open ")),
                    out.constData());
                QVERIFY2(out.contains(label + "Summary : "), out.constData());
                QVERIFY2(out.contains(label + "Unit : ended by " + name + ", exit status " +
                                      QByteArray::number(128 + signal)),
                         out.constData());
            }
        }
    }

    // One report for the run: a <testsuite> per unit, named by its id or its port, each with a
    // case per step and its own verdict, read back by a JUnit reader.
    void oneReportASuitePerUnit() {
        Sim fine(dir.filePath("report-fine")),
            failing(dir.filePath("report-nak"), {"--nak", "1000"});
        QFile file(dir.filePath("report.units"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fine.link.toUtf8() + " id=left\n" + failing.link.toUtf8() + "\n" +
                   dir.filePath("report-missing").toUtf8() + " id=gone\n");
        file.close();
        const QString report = dir.filePath("report.xml");
        const RunResult r =
            RunKxpz({"--units", file.fileName(), "--junit", report, "Read", "expect A"});
        QCOMPARE(r.exitCode, 3);
        // The unit with an id labels its own lines, the same way.
        QVERIFY(r.texts().contains("[left] Unit : passed, exit status 0"));
        QVERIFY(r.texts().contains("[left] Expect : met, A"));
        QProcess reader;
        reader.start("/usr/bin/python3",
                     {QStringLiteral(KXPZ_READERS_SOURCE "/junitparser-read.py"), report});
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray suites = QJsonDocument::fromJson(reader.readAllStandardOutput())
                                      .object()
                                      .value("suites")
                                      .toArray();
        QCOMPARE(suites.size(), 3);
        const QStringList names{"left", failing.link, "gone"};
        const QList<int> failures{0, 1, 0};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject suite = suites.at(i).toObject();
            QCOMPARE(suite.value("name").toString(), names.at(i));
            QCOMPARE(suite.value("tests").toInt(), 2);
            QCOMPARE(suite.value("failures").toInt(), failures.at(i));
        }
        QVERIFY(suites.at(2).toObject().value("errors").toInt() +
                    suites.at(2).toObject().value("skipped").toInt() >=
                1);
    }

    // The report's own time is the run's: the units ran at once, so it is about the longest
    // suite's, well short of their sum.
    void reportTimeIsTheRunsTime() {
        Sim a(dir.filePath("time-a")), b(dir.filePath("time-b")), c(dir.filePath("time-c"));
        const QString report = dir.filePath("time.xml");
        QElapsedTimer clock;
        clock.start();
        const RunResult r = RunKxpz({"--port", a.link, "--port", b.link, "--port", c.link,
                                     "--junit", report, "pause 1500ms"});
        const double wall = double(clock.elapsed()) / 1000;
        QCOMPARE(r.exitCode, 0);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        double total = -1, sum = 0, longest = 0;
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (!xml.isStartElement())
                continue;
            const double time = xml.attributes().value("time").toDouble();
            if (xml.name() == QLatin1String("testsuites")) {
                total = time;
            } else if (xml.name() == QLatin1String("testsuite")) {
                sum += time;
                longest = std::max(longest, time);
                xml.skipCurrentElement();
            }
        }
        QVERIFY2(longest >= 1.5 && sum >= 4.5, qPrintable(QString::number(sum)));
        QVERIFY2(total >= longest && total <= wall + 0.001,
                 qPrintable(QStringLiteral("%1 of %2 s").arg(total).arg(wall)));
        QVERIFY2(total < sum - 1.5,
                 qPrintable(QStringLiteral("%1, the sum %2").arg(total).arg(sum)));
    }

    // Standard output takes each unit's lines as the unit makes them: units that answer data
    // frames at the same moments give one output in time order, no unit's lines held back
    // behind the later lines of another (the margin is for a busy machine only).
    void linesInTimeOrder() {
        std::vector<std::unique_ptr<Sim>> sims;
        QStringList arguments;
        for (const char *name : {"order-1", "order-2", "order-3"}) {
            sims.push_back(std::make_unique<Sim>(
                dir.filePath(name), QStringList{"--swipe-every", "0.1", "--swipe-phase", "20"}));
            arguments << "--port" << sims.back()->link;
        }
        const RunResult r = RunKxpz(arguments + QStringList{"listen 2s"});
        QCOMPARE(r.exitCode, 0);
        QDateTime latest;
        int lines = 0;
        for (const QByteArray &line : r.lines()) {
            const QDateTime when = QDateTime::fromString(
                QString::fromLatin1(line.left(line.indexOf(' '))), Qt::ISODateWithMs);
            QVERIFY2(when.isValid(), line.constData());
            QVERIFY2(!latest.isValid() || when.msecsTo(latest) <= 250,
                     (line + " after a line of " + latest.toString(Qt::ISODateWithMs).toLatin1())
                         .constData());
            if (!latest.isValid() || when > latest)
                latest = when;
            ++lines;
        }
        QVERIFY2(lines > 3 * 15, r.out.constData());
    }

    // A run killed outright (SIGKILL) takes its units with it at once: every child is gone
    // well within a second (the aim is 100 ms; the margin is for a busy machine), whether it
    // was at a step or still reading a long script (seconds of work), and its port is free for
    // the next run.
    void unitsDieWithTheRun_data() {
        QTest::addColumn<bool>("reading");
        QTest::newRow("at a step") << false;
        QTest::newRow("reading the script") << true;
    }
    void unitsDieWithTheRun() {
        QFETCH(bool, reading);
        Sim first(dir.filePath("kill-1")), second(dir.filePath("kill-2"));
        QStringList steps{"listen 60s"};
        if (reading) {
            QFile script(dir.filePath("long.kxr"));
            QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write(QByteArray("Read\nexpect A\n").repeated(1000000));
            script.close();
            steps = QStringList{"--script", script.fileName()};
        }
        QProcess run;
        run.start(RunPath(), QStringList{"--port", first.link, "--port", second.link} + steps);
        QVERIFY(run.waitForStarted(5000));
        QByteArray out;
        while (!reading && out.count("Step 1 (argument 1) : listen 60s") < 2 &&
               run.waitForReadyRead(10000))
            out += run.readAllStandardOutput();
        // The units, and the starter that forked them (see UnitStarter), which goes as well.
        QList<pid_t> units, starter;
        QElapsedTimer started;
        started.start();
        while ((units.size() < 2 || starter.size() != 1) && started.elapsed() < 60000) {
            units.clear();
            starter.clear();
            for (const pid_t child : ChildrenOf(pid_t(run.processId())))
                (CommandName(child) == "kxpz-run-start" ? starter : units) << child;
            QThread::msleep(1);
        }
        QCOMPARE(units.size(), 2);
        QCOMPARE(starter.size(), 1);
        QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished(5000));
        QElapsedTimer clock;
        clock.start();
        const QList<pid_t> all = units + starter;
        while (clock.elapsed() < 10000 && !std::all_of(all.begin(), all.end(), Gone))
            QThread::msleep(2);
        QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()).constData());
        for (const Sim *sim : {&first, &second})
            QCOMPARE(RunKxpz({"--port", sim->link, "Read", "expect A"}).exitCode, 0);
    }

    // The units' processes come from the starter, forked before Qt started: each is the run's
    // own child, in a process group of its own, reading /dev/null, its output on pipes to the
    // run, shown by ps with its own words; the starter holds none of the run's output and is
    // gone with the run. Should the starter be gone before the units start (here killed while
    // the run reads its script from standard input), each unit is executed instead, and the
    // run is the same.
    void unitsFromTheStarter_data() {
        QTest::addColumn<bool>("starterKilled");
        QTest::newRow("forked by the starter") << false;
        QTest::newRow("the starter gone: executed") << true;
    }
    void unitsFromTheStarter() {
        QFETCH(bool, starterKilled);
        Sim first(dir.filePath("start-1")), second(dir.filePath("start-2"));
        QProcess run;
        run.start(RunPath(), {"--port", first.link, "--port", second.link, "--script", "-"});
        QVERIFY(run.waitForStarted(5000));
        const pid_t runPid = pid_t(run.processId());
        QList<pid_t> children;
        QElapsedTimer clock;
        clock.start();
        while ((children = ChildrenOf(runPid)).isEmpty() && clock.elapsed() < 5000)
            QThread::msleep(1);
        QCOMPARE(children.size(), 1);
        const pid_t starter = children.first();
        // It names itself as it begins.
        while (CommandName(starter) != "kxpz-run-start" && clock.elapsed() < 5000)
            QThread::msleep(1);
        QCOMPARE(CommandName(starter), QByteArray("kxpz-run-start"));
        QCOMPARE(LinkOf(starter, 1), QByteArray("/dev/null"));
        QCOMPARE(LinkOf(starter, 2), QByteArray("/dev/null"));
        if (starterKilled) {
            QCOMPARE(::kill(starter, SIGKILL), 0);
            // Until the run has taken it in, or the kill would race the units' start.
            while (!Gone(starter) && clock.elapsed() < 10000)
                QThread::msleep(1);
        }
        run.write("listen 3s\n");
        QVERIFY(run.waitForBytesWritten(5000));
        run.closeWriteChannel();
        QList<pid_t> units;
        while (units.size() < 2 && clock.elapsed() < 10000) {
            units = ChildrenOf(runPid);
            units.removeAll(starter);
            QThread::msleep(1);
        }
        QCOMPARE(units.size(), 2);
        for (const pid_t unit : units) {
            // Once it shows its own words it has made itself the unit (an executed one shows
            // the run's until its exec is done, a forked one until it has set itself up).
            QList<QByteArray> said;
            QElapsedTimer shown;
            shown.start();
            while (!(said = WordsOf(unit)).contains("--unit-label") && shown.elapsed() < 10000)
                QThread::msleep(1);
            QVERIFY2(said.size() > 2 && said.at(1) == "--port" &&
                         (said.at(2) == first.link.toUtf8() || said.at(2) == second.link.toUtf8()),
                     said.join(' ').constData());
            QCOMPARE(CommandName(unit), QByteArray("kxpz-run"));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(unit));
            QVERIFY(stat.open(QIODevice::ReadOnly));
            const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
            QCOMPARE(fields.at(2).toInt(), int(runPid)); // the parent
            QCOMPARE(fields.at(3).toInt(), int(unit));   // its own process group
            QCOMPARE(LinkOf(unit, 0), QByteArray("/dev/null"));
            QVERIFY2(LinkOf(unit, 1).startsWith("pipe:"), LinkOf(unit, 1).constData());
            QVERIFY2(LinkOf(unit, 2).startsWith("pipe:"), LinkOf(unit, 2).constData());
        }
        QVERIFY(run.waitForFinished(20000));
        const QByteArray out = run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(out.contains("Units : 2 units, 2 passed, 0 failed"), out.constData());
        for (const Sim *sim : {&first, &second})
            QVERIFY2(out.contains("[" + sim->link.toUtf8() + "] Summary : 1 of 1 steps run"),
                     out.constData());
        clock.restart();
        while (!Gone(starter) && clock.elapsed() < 5000)
            QThread::msleep(2);
        QVERIFY(Gone(starter));
    }

    // One --port stays the run it always was: no label anywhere, no per-unit lines.
    void singlePortUnlabelled() {
        Sim sim(dir.filePath("single"));
        const RunResult r = RunKxpz({"--port", sim.link, "Read", "expect A"});
        QCOMPARE(r.exitCode, 0);
        for (const QByteArray &text : r.texts())
            QVERIFY2(!text.startsWith('[') && !text.startsWith("Unit") && !text.startsWith("Units"),
                     text.constData());
        QVERIFY(r.texts().last().startsWith("Summary : 2 of 2 steps run"));
    }

    // A port named by an identity that no port has: status 3, naming what was asked, nothing
    // else opened; a malformed identity is a usage error.
    void portByIdentity() {
        const RunResult r = RunKxpz({"--port", "usb:serial=kxpz-no-such-adapter", "Read"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.startsWith("kxpz-run: cannot open usb:serial=kxpz-no-such-adapter: no "
                                  "serial port has this identity ("),
                 r.err.constData());
        QVERIFY(r.has("Summary : 0 of 1 steps run, 0 expectations met, 0 failed, 0 sends, 0 NAKs "
                      "received, 0 data frames answered (0 given up with DLE), exit status 3"));
        const RunResult bad = RunKxpz({"--port", "usb:0403", "Read"});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.startsWith("kxpz-run: bad port identity \"usb:0403\""),
                 bad.err.constData());
        QCOMPARE(bad.out, QByteArray());
    }

private:
    static QByteArray UnitResult(int status) {
        return status == 0   ? "passed"
               : status == 1 ? "failed"
               : status == 5 ? "the unit is busy"
                             : "port not opened or lost";
    }
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
