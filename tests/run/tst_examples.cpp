// Every kxpz-run example that --help, the README and the manual pages give is run as written,
// against the simulator: the device, host and port stand for the simulator's (over ser2net for
// rfc2217://), and a soak that would run for hours is ended early by SIGTERM.

#include "ChildSignal.h"
#include "RunProcess.h"
#include "Ser2Net.h"
#include "SimProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

// The examples of a text: each line that begins with kxpz-run --port (a synopsis aside), with
// the lines a trailing backslash continues and a here-document up to its EOF; and the inline
// `kxpz-run --port ...` of a sentence.
QStringList Examples(const QString &text) {
    QStringList found;
    const QStringList lines = text.split(u'\n');
    static const QRegularExpression start(QStringLiteral("^\\s*(?:build/bin/)?kxpz-run --port "));
    static const QRegularExpression inlined(
        QStringLiteral("`((?:build/bin/)?kxpz-run --port [^`]*)`"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (!start.match(line).hasMatch()) {
            for (auto m = inlined.globalMatch(line); m.hasNext();)
                found << m.next().captured(1);
            continue;
        }
        if (line.contains(QStringLiteral("DEVICE|URL")) || line.contains(QStringLiteral("...")))
            continue;
        QString example = line.trimmed();
        while (example.endsWith(u'\\') && i + 1 < lines.size())
            example += u'\n' + lines.at(++i).trimmed();
        if (example.contains(QStringLiteral("<<'EOF'")))
            while (i + 1 < lines.size()) {
                const QString more = lines.at(++i).trimmed();
                example += u'\n' + more;
                if (more == QLatin1String("EOF"))
                    break;
            }
        found << example;
    }
    return found;
}

QString ReadText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text of a manual page's example blocks, as the reader sees it.
QString ManExamples(const QString &path) {
    QString text;
    bool inside = false;
    for (QString line : ReadText(path).split(u'\n')) {
        if (line.startsWith(QLatin1String(".EX"))) {
            inside = true;
            continue;
        }
        if (line.startsWith(QLatin1String(".EE")))
            inside = false;
        if (!inside)
            continue;
        line.replace(QLatin1String("\\-"), QLatin1String("-"))
            .replace(QLatin1String("\\(aq"), QLatin1String("'"))
            .replace(QLatin1String("\\(dq"), QLatin1String("\""))
            .replace(QLatin1String("\\e"), QLatin1String("\\"));
        text += line + u'\n';
    }
    return text;
}

QString HelpText() {
    QProcess p;
    p.start(RunPath(), {"--help"});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestExamples : public QObject {
    Q_OBJECT
private slots:
    void everyExampleRuns_data() {
        QTest::addColumn<QString>("example");
        const QString source = QStringLiteral(KXPZ_SOURCE_DIR);
        const QList<std::pair<QString, QString>> texts = {
            {QStringLiteral("--help"), HelpText()},
            {QStringLiteral("README"), ReadText(source + "/README.md")},
            {QStringLiteral("kxpz-run.1"), ManExamples(source + "/dist/man/kxpz-run.1.in")},
            {QStringLiteral("kxpz-sim.1"), ManExamples(source + "/dist/man/kxpz-sim.1.in")},
            {QStringLiteral("kxpz-demo.1"), ManExamples(source + "/dist/man/kxpz-demo.1.in")}};
        int total = 0;
        for (const auto &[where, text] : texts) {
            int n = 0;
            for (const QString &example : Examples(text)) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(where).arg(++n))) << example;
                ++total;
            }
        }
        // The three texts that give examples give them all: a parse that finds none is wrong.
        QVERIFY(total >= 15);
    }
    void everyExampleRuns() {
        QFETCH(QString, example);
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QStringList simArguments{"--link", link};
        if (example.contains(QLatin1String("--bcc 2")))
            simArguments << "--bcc"
                         << "2";
        const bool overTcp = example.contains(QLatin1String("tcp://"));
        if (overTcp)
            simArguments << "--tcp"
                         << "0";
        SimProcess sim;
        QVERIFY2(sim.start(simArguments), sim.log.constData());
        Ser2Net server;
        QString command = example;
        static const QRegularExpression host(
            QStringLiteral("(tcp|rfc2217)://(\\[[^]]*\\]|[^:]+):[0-9]+"));
        const QRegularExpressionMatch url = host.match(command);
        if (url.hasMatch() && url.captured(1) == QLatin1String("rfc2217")) {
            QString error;
            QVERIFY2(server.start(Ser2Net::Mode::Rfc2217, link, 0, error), qPrintable(error));
            command.replace(url.captured(0), server.url());
        } else if (url.hasMatch()) {
            command.replace(url.captured(0), QStringLiteral("tcp://127.0.0.1:%1").arg(sim.tcpPort));
        }
        command.replace(QLatin1String("/dev/ttyUSB0"), link)
            .replace(QLatin1String("/tmp/unit"), link)
            .replace(QLatin1String("build/bin/kxpz-run"), QLatin1String("kxpz-run"));
        QFile script(dir.filePath("card-test.txt"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("# a card test\nRead\nexpect A\n");
        script.close();

        QProcess run;
        run.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QFileInfo(RunPath()).absolutePath() + ':' + env.value("PATH"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("bash"), {"-c", "exec " + command});
        QVERIFY(run.waitForStarted(5000));
        const bool loopSoak = QRegularExpression(QStringLiteral("--duration [0-9.]+[hd]\\b"))
                                  .match(command)
                                  .hasMatch();
        const bool soak =
            loopSoak ||
            QRegularExpression(QStringLiteral("listen [0-9.]+[hd]\\b")).match(command).hasMatch();
        QByteArray out;
        if (soak) {
            // A soak of hours: it runs, and a signal ends it with its verdict written.
            // Quiet, the steps are in the log alone.
            if (command.contains(QLatin1String("--quiet")))
                QTRY_VERIFY_WITH_TIMEOUT(ReadText(dir.filePath("soak.log")).contains("Step 1"),
                                         10000);
            else
                QVERIFY(WaitForOutput(run, out, "Step 1"));
            QTest::qWait(300);
            QVERIFY(SignalChild(run, SIGTERM));
        }
        QVERIFY(run.waitForFinished(20000));
        out += run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        const QByteArray shown = command.toUtf8() + "\n---\n" + out + err;
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == (soak ? 128 + SIGTERM : 0), shown.constData());
        // A loop ended by the signal has run its rounds so far; a listen its one step.
        QVERIFY2(out.contains(!soak      ? "0 failed"
                              : loopSoak ? "Summary : "
                                         : "Summary : 1 of 1 steps run"),
                 shown.constData());
        if (command.contains(QLatin1String("--log soak.log")))
            QVERIFY2(ReadText(dir.filePath("soak.log")).contains(QLatin1String("Summary :")),
                     shown.constData());
    }
};

QTEST_GUILESS_MAIN(TestExamples)
#include "tst_examples.moc"
