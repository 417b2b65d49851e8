#include "Runner.h"

#include "AnswerCheck.h"
#include "Catalogue.h"
#include "CommandString.h"
#include "Failure.h"
#include "JUnitReport.h"
#include "PortOpen.h"
#include "RunJson.h"
#include "modFunction.h"
#include "modResorce.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {
// The response codes that the engine's status texts name.
bool namedCode(char code) {
    return QByteArray("ABCDWs").contains(code);
}

QJsonValue text(const QByteArray &bytes) {
    return QString::fromLatin1(bytes);
}
} // namespace

Runner::Runner(const RunOptions &o, RunOutput &output) : options(o), out(output) {
    previousHooks = Seam::Install(this);
    // The window's start-up defaults, then what the command line changes.
    engine.LoadStartupDefaults();
    modResorce::CommSet.PortNo = 1;
    modResorce::CommSet.BaudRate = options.baudRate;
    modResorce::CommSet.Parity = options.parity;
    modResorce::CommSet.DataBits = options.dataBits;
    modResorce::CommSet.StopBits = options.stopBits;
    modResorce::BCCLength = quint8(options.bcc);
    MSComm1.SetDeviceMap({{1, options.port}});
    connect(&MSComm1, &MSComm::OnComm, this, [this] { engine.MSComm1_OnComm(); });
    connect(&MSComm1, &MSComm::DeviceLost, this, [this](const QString &description) {
        if (!ending)
            portLost(description);
    });
    connect(&MSComm1, &MSComm::LineEvent, this, [this](const QString &text) {
        QJsonObject fields;
        fields.insert(QStringLiteral("device"), options.port);
        out.Event("line", RecordText(text), fields);
    });
    connect(&signalsIn, &RunSignals::Received, this, [this](int signal) { interrupt(signal); });
}

Runner::~Runner() {
    Seam::Install(previousHooks);
}

QByteArray Runner::where(const Step &step) const {
    const QByteArray at = (fromArguments ? "argument " : "line ") + QByteArray::number(step.number);
    return options.Loops() ? "round " + QByteArray::number(round) + ": " + at : at;
}

void Runner::ShowMonitor(const QByteArray &Source, const QByteArray &Mode) {
    if (Mode.isEmpty()) {
        out.Event("monitor", Source);
        return;
    }
    // In jsonl a reception that is a frame carries it decoded; a control answer carries none.
    QJsonObject frame;
    if (out.jsonl && Mode == "RD:") {
        if (const QJsonObject decoded = DecodedFrame(Source); !decoded.isEmpty())
            frame.insert(QStringLiteral("frame"), decoded);
    }
    out.Traffic(Mode, Source, frame);
    if (Mode != "SD:")
        return;
    if (inSend) {
        ++counts.sends;
        return;
    }
    // Outside a command, what the engine sends answers a data frame of the unit: ACK ends the
    // exchange, DLE gives it up; a NAK asks for the frame again and ends nothing.
    const bool given = Source == modResorce::DLE;
    if (Source != modResorce::ACK && !given)
        return;
    ++counts.framesAnswered;
    if (given)
        ++counts.framesGivenUp;
    if (listening && ++listenAnswered >= listenTarget)
        listening->quit();
}

void Runner::SetMessage(const QByteArray &caption) {
    QJsonObject fields;
    fields.insert(QStringLiteral("status"), text(engine.StatusMessage));
    // In a command, its outcome as expect names it; outside one (a data frame of the unit, or
    // an answer that came late), what the received text names.
    fields.insert(QStringLiteral("code"), inSend ? judge().name : AnswerName(engine.Response));
    out.Event("status", caption, fields);
}

void Runner::MsgBox(const QString &prompt, const QString &title, Seam::Icon) {
    if (inSend && title == QLatin1String("Warning"))
        trapped = prompt;
    QJsonObject fields;
    fields.insert(QStringLiteral("title"), title);
    out.Event("box", RecordText(title + QStringLiteral(": ") + prompt), fields);
}

bool Runner::openPort() {
    try {
        OpenCommPort(MSComm1, modResorce::CommSet);
    } catch (const std::exception &e) {
        const QString reason = DescribeFailure(e);
        // The link names the device in most of its reasons; it is named once either way.
        const QString named = reason.startsWith(options.port + QStringLiteral(": "))
                                  ? reason
                                  : QStringLiteral("%1: %2").arg(options.port, reason);
        QJsonObject fields;
        fields.insert(QStringLiteral("device"), options.port);
        fields.insert(QStringLiteral("reason"), reason);
        out.Event("error", RecordText(QStringLiteral("Cannot open %1").arg(named)), fields);
        std::fprintf(stderr, "kxpz-run: cannot open %s\n", qPrintable(named));
        return false;
    }
    QJsonObject fields;
    fields.insert(QStringLiteral("device"), options.port);
    fields.insert(QStringLiteral("settings"), text(MSComm1.Settings()));
    out.Event("open", Record::PortOpened(options.port, MSComm1.Settings()), fields);
    portOpened = true;
    return true;
}

int Runner::Run(const QList<Step> &steps, bool arguments) {
    fromArguments = arguments;
    startedAt = QDateTime::currentDateTime();
    startMs = Seam::NowMs();
    record.Start(steps, fromArguments);
    out.record = &record;
    // The open belongs to the first step's case: a port that cannot be opened is its error.
    record.BeginStep(0, 1);
    if (!openPort()) {
        record.Fail(JUnit::Case::Error, QStringLiteral("port"),
                    QStringLiteral("the port could not be opened"));
        record.EndStep(0);
        totalSteps = int(steps.size());
        notRun = QStringLiteral("not run: the port could not be opened");
        return endRun(3);
    }
    record.Abandon();
    const bool loops = options.Loops();
    for (round = 1;; ++round) {
        if (options.repeat > 0 && round > options.repeat)
            break;
        if (!loops && round > 1)
            break;
        if (options.durationMs > 0 && round > 1 && Seam::NowMs() - startMs >= options.durationMs)
            break;
        if (loops) {
            out.round = round;
            QJsonObject fields;
            fields.insert(QStringLiteral("of"), options.repeat);
            out.Event("round",
                      "Round : " + QByteArray::number(round) +
                          (options.repeat > 0 ? " of " + QByteArray::number(options.repeat) : ""),
                      fields);
        }
        ++roundsRun;
        totalSteps += int(steps.size());
        const int failedBefore = failureCount;
        const bool go = runRound(steps);
        if (failureCount > failedBefore && firstFailedRound == 0)
            firstFailedRound = round;
        if (!go || (options.untilFailure && failureCount > failedBefore))
            break;
    }
    return endRun(failureCount == 0 ? 0 : 1);
}

bool Runner::runRound(const QList<Step> &steps) {
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const int failedBefore = failureCount;
        runStep(steps, i);
        if (options.stopOnFail && failureCount > failedBefore)
            return false;
    }
    return true;
}

void Runner::runStep(const QList<Step> &steps, qsizetype i) {
    const Step &step = steps.at(i);
    current = &step;
    ++counts.stepsRun;
    out.step = int(i + 1);
    record.BeginStep(int(i), round);
    stepStartMs = Seam::NowMs();
    double ms = -1; // the step's time in the report, when it is not the whole step's
    QJsonObject fields;
    fields.insert(QStringLiteral("step"), out.step);
    fields.insert(fromArguments ? QStringLiteral("argument") : QStringLiteral("line"), step.number);
    out.Event("step",
              RecordText(QStringLiteral("Step %1 (%2) : %3")
                             .arg(out.step)
                             .arg(QString::fromLatin1((fromArguments ? "argument " : "line ") +
                                                      QByteArray::number(step.number)),
                                  step.text)),
              fields);
    switch (step.kind) {
    case Step::Send:
        send(step);
        ms = last.ms;
        // A failed command counts unless the next step expects its outcome.
        if (!last.ok && (i + 1 >= steps.size() || steps.at(i + 1).kind != Step::Expect))
            fail(step, "the command failed: " + last.status, JUnit::Case::Error, "transaction");
        break;
    case Step::Expect:
        expect(step);
        break;
    case Step::Listen:
        listen(step);
        break;
    case Step::Pause:
        waitFor(step.durationMs);
        break;
    }
    // A write refused because the device went away: the service may not have said so yet.
    if (!MSComm1.PortOpen())
        portLost(QStringLiteral("The device %1 went away").arg(options.port));
    record.EndStep(ms >= 0 ? ms : Seam::NowMs() - stepStartMs);
    out.step = 0;
    current = nullptr;
}

// The one way a run ends, whatever ended it: the last step done (status 0 or 1), the port that
// could not be opened or went away (3), or a signal (128 + its number). It closes the port (what
// was written is already with the system and still goes out), writes Close when Open was
// written and the device is still there, the failures and the Summary, then runs every report
// hooked in with OnRunEnd. A later report (a JUnit file, a timing table) hooks in there and so
// is written on every one of these ends; nothing else may write a run's last lines.
int Runner::endRun(int status) {
    if (ending)
        return status;
    ending = true;
    // The step in progress ends here, and the steps that never ran say why.
    if (record.InStep())
        record.EndStep(Seam::NowMs() - stepStartMs);
    record.NotRun(notRun);
    out.step = 0;
    out.round = 0;
    if (portOpened && !portGone) {
        Trapped([&] { MSComm1.SetPortOpen(false); });
        QJsonObject fields;
        fields.insert(QStringLiteral("device"), options.port);
        out.Event("close", Record::PortClosed(options.port), fields);
    }
    status = summary(status);
    for (const EndHook &hook : endHooks)
        hook(*this, status);
    std::fflush(nullptr);
    return status;
}

void Runner::interrupt(int signal) {
    if (ending)
        return; // the end is being written already; a second signal changes nothing
    const QString name = RunSignals::Name(signal);
    QJsonObject fields;
    fields.insert(QStringLiteral("signal"), name);
    QString during = QStringLiteral("before the first step");
    if (current) {
        during = QStringLiteral("during step %1 (%2: %3)")
                     .arg(counts.stepsRun)
                     .arg(QString::fromLatin1(where(*current)), current->text);
        fields.insert(QStringLiteral("step"), counts.stepsRun);
        fail(*current, "interrupted by " + name.toLatin1(), JUnit::Case::Error, "interrupted");
        notRun = QStringLiteral("not run: the run was interrupted by %1").arg(name);
    }
    // A signal during the open fails the first step's case.
    record.Fail(JUnit::Case::Error, QStringLiteral("interrupted"),
                QStringLiteral("interrupted by %1 %2").arg(name, during));
    out.Event("interrupted", RecordText(QStringLiteral("Interrupted : %1 %2").arg(name, during)),
              fields);
    std::fprintf(stderr, "kxpz-run: %s %s\n", qPrintable(name), qPrintable(during));
    // Straight out once the run's end is written: the signal can come deep inside a wait of
    // the engine, which must not go on to resend or answer.
    ::_exit(endRun(128 + signal));
}

void Runner::send(const Step &step) {
    const int sendsBefore = counts.sends;
    trapped.clear();
    inSend = true;
    // The write data are packed as the window packs its box, at the framing options in force.
    const QByteArray parameter =
        step.command->parameter == Catalogue::Parameter::WriteData
            ? Catalogue::PackWriteData(Catalogue::WriteDataText(step.lines))
            : step.parameter;
    const QByteArray frame =
        modFunction::MakeFrame(Catalogue::CommandString(step.command, parameter));
    const double sentMs = Seam::NowMs();
    engine.SendProcess(frame);
    const double tookMs = Seam::NowMs() - sentMs;
    inSend = false;
    last = judge();
    last.ms = tookMs;
    // Every send but the last was answered NAK, and the last one too on an overflow.
    const int sends = counts.sends - sendsBefore;
    if (sends > 0)
        counts.naksReceived +=
            last.result.outcome == TransactionResult::Outcome::NakOverflow ? sends : sends - 1;
    QJsonObject fields;
    fields.insert(QStringLiteral("code"), last.name);
    fields.insert(QStringLiteral("status"), text(last.status));
    fields.insert(QStringLiteral("sends"), sends);
    fields.insert(QStringLiteral("ms"), std::round(tookMs * 1000) / 1000);
    QByteArray fault;
    if (!last.fault.isEmpty()) {
        fields.insert(QStringLiteral("fault"), text(last.fault));
        fault = ", not a whole frame: " + last.fault;
    }
    out.Event("outcome",
              "Outcome : " + last.name.toLatin1() + " after " + QByteArray::number(sends) +
                  (sends == 1 ? " send" : " sends") + fault,
              fields);
}

QString Runner::AnswerName(const QByteArray &response) {
    if (response == modResorce::ACK)
        return QStringLiteral("ACK");
    const qsizetype at = Engine::ResponseCodeIndex(response);
    if (at < response.size() && namedCode(response.at(at)))
        return QString(QLatin1Char(response.at(at)));
    return QStringLiteral("OK");
}

QString Runner::OutcomeName(const TransactionResult &result) {
    using O = TransactionResult::Outcome;
    switch (result.outcome) {
    case O::Answered:
        return AnswerName(result.response);
    case O::NakOverflow:
        return QStringLiteral("NAK-overflow");
    case O::Can:
        return QStringLiteral("CAN");
    case O::Dle:
        return QStringLiteral("DLE");
    case O::NoResponse:
        return QStringLiteral("no-response");
    case O::Failed:
        return QStringLiteral("failure");
    case O::None:
    case O::Refused:
        break;
    }
    return QStringLiteral("OK");
}

Runner::Outcome Runner::judge() const {
    const TransactionResult &result = engine.Result;
    Outcome o;
    o.result = result;
    o.status = result.StatusText();
    o.response = result.response;
    o.ok = result.ok() && trapped.isEmpty();
    o.name = OutcomeName(result);
    if (o.ok && o.name.size() == 1)
        o.fault = AnswerFault(o.response, o.name == QLatin1String("W"));
    // A failure trapped anywhere in the send (its box is the only trace) fails the command.
    if (!trapped.isEmpty() || result.outcome == TransactionResult::Outcome::Failed) {
        o.name = QStringLiteral("failure");
        o.status = RecordText(trapped);
        o.ok = false;
    }
    return o;
}

QByteArray Runner::CarriedData(const QByteArray &response) {
    // The data of a frame: after the response code, up to the terminator.
    const qsizetype from = Engine::ResponseCodeIndex(response) + 1;
    if (from > response.size())
        return QByteArray();
    const qsizetype end = modResorce::TerminatorCode.isEmpty()
                              ? -1
                              : response.indexOf(modResorce::TerminatorCode, from);
    return response.mid(from, end < 0 ? -1 : end - from);
}

void Runner::expect(const Step &step) {
    bool met = last.name == step.outcome;
    QByteArray got = last.name.toLatin1();
    if (last.name == QLatin1String("OK") || last.name == QLatin1String("failure"))
        got += " (" + last.status + ')';
    // An answer that names the code but is not one whole, intact frame meets nothing.
    if (met && !last.fault.isEmpty()) {
        met = false;
        got += " (" + last.fault + ')';
    }
    const QByteArray data = CarriedData(last.response);
    const QByteArray wantedData = Catalogue::PackWriteData(Catalogue::WriteDataText(step.data));
    if (met && step.withData && data != wantedData) {
        met = false;
        got += " carrying \"" + data + '"';
    }
    QByteArray wanted = step.outcome.toLatin1();
    if (step.withData)
        wanted += " carrying \"" + wantedData + '"';
    // The limit holds the transaction's time: from the first send of the command to its answer
    // taken, the quiet time that ends the answer included.
    const QByteArray took = QByteArray::number(last.ms, 'f', 2) + " ms";
    if (step.limitMs > 0) {
        wanted += " within " + QByteArray::number(step.limitMs) + " ms";
        if (last.ms > double(step.limitMs))
            met = false;
        got += " after " + took;
    }
    QJsonObject fields;
    fields.insert(QStringLiteral("expected"), step.outcome);
    if (step.withData)
        fields.insert(QStringLiteral("data"), DataLines(wantedData));
    if (step.limitMs > 0)
        fields.insert(QStringLiteral("limitMs"), step.limitMs);
    fields.insert(QStringLiteral("ms"), std::round(last.ms * 1000) / 1000);
    fields.insert(QStringLiteral("code"), last.name);
    fields.insert(QStringLiteral("received"), DataLines(data));
    fields.insert(QStringLiteral("met"), met);
    if (met) {
        ++counts.expectationsMet;
        out.Event("expect", "Expect : met, " + wanted + (step.limitMs > 0 ? " (" + took + ')' : ""),
                  fields);
        return;
    }
    ++counts.expectationsFailed;
    out.Event("expect", "Expect : FAILED, wanted " + wanted + ", got " + got, fields);
    fail(step, "wanted " + wanted + ", got " + got, JUnit::Case::Failure, "expectation");
}

void Runner::fail(const Step &step, const QByteArray &what, JUnit::Case::Result result,
                  const char *type) {
    ++failureCount;
    record.Fail(result, QString::fromLatin1(type), QString::fromLatin1(what));
    if (failures.size() < MaxFailureLines)
        failures << where(step) + ": " + RecordText(step.text) + ": " + what;
}

void Runner::listen(const Step &step) {
    const int before = counts.framesAnswered;
    const int givenUpBefore = counts.framesGivenUp;
    const double start = Seam::NowMs();
    if (step.frames > 0) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (step.durationMs > 0)
            limit.start(std::chrono::milliseconds(step.durationMs));
        listening = &loop;
        listenTarget = step.frames;
        listenAnswered = 0;
        loop.exec();
        listening = nullptr;
    } else {
        waitFor(step.durationMs);
    }
    const int answered = counts.framesAnswered - before;
    const int givenUp = counts.framesGivenUp - givenUpBefore;
    QJsonObject fields;
    fields.insert(QStringLiteral("answered"), answered);
    fields.insert(QStringLiteral("givenUp"), givenUp);
    fields.insert(QStringLiteral("ms"), qint64(Seam::NowMs() - start));
    out.Event("listen",
              "Listen : " + QByteArray::number(answered) + " data frames answered, " +
                  QByteArray::number(givenUp) + " given up with DLE, in " +
                  QByteArray::number((Seam::NowMs() - start) / 1000, 'f', 1) + " s",
              fields);
    if (step.frames > 0 && answered < step.frames)
        fail(step,
             "only " + QByteArray::number(answered) + " of " + QByteArray::number(step.frames) +
                 " data frames answered",
             JUnit::Case::Failure, "listen");
    if (givenUp > 0)
        fail(step, QByteArray::number(givenUp) + " data frames given up with DLE",
             JUnit::Case::Error, "transaction");
}

void Runner::waitFor(qint64 ms) {
    // The event loop sleeps until the line or the timer has something: no polling.
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void Runner::portLost(const QString &description) {
    QJsonObject fields;
    fields.insert(QStringLiteral("device"), options.port);
    fields.insert(QStringLiteral("reason"), description);
    out.Event("error", RecordText(QStringLiteral("Port lost : %1").arg(description)), fields);
    std::fprintf(stderr, "kxpz-run: port lost: %s\n", qPrintable(description));
    record.Fail(JUnit::Case::Error, QStringLiteral("port"), description);
    notRun = QStringLiteral("not run: the port was lost");
    portGone = true;
    // Straight out: the loss can be reported deep inside a wait of the engine.
    ::_exit(endRun(3));
}

int Runner::summary(int status) {
    out.record = nullptr;
    status = writeReport(status);
    for (const QByteArray &failure : failures) {
        QJsonObject fields;
        out.Event("failed", "Failed : " + failure, fields);
    }
    if (failureCount > failures.size())
        out.Event("failed",
                  "Failed : " + QByteArray::number(failureCount - failures.size()) +
                      " more failures (the lines above name each one)",
                  QJsonObject{{QStringLiteral("more"), failureCount - int(failures.size())}});
    if (options.Loops())
        loopSummary();
    // A run whose log could not be written to the end is no pass: its record is not whole.
    const auto final = [&](bool incomplete) {
        return incomplete && status == 0 ? LogIncompleteStatus : status;
    };
    const auto n = [](int v) { return QByteArray::number(v); };
    const auto line = [&](bool incomplete) {
        return "Summary : " + n(counts.stepsRun) + " of " + n(totalSteps) + " steps run, " +
               n(counts.expectationsMet) + " expectations met, " + n(counts.expectationsFailed) +
               " failed, " + n(counts.sends) + (counts.sends == 1 ? " send, " : " sends, ") +
               n(counts.naksReceived) + " NAKs received, " + n(counts.framesAnswered) +
               " data frames answered (" + n(counts.framesGivenUp) +
               " given up with DLE), exit status " + n(final(incomplete)) +
               (incomplete ? QByteArray(", the log is incomplete") : QByteArray());
    };
    // The summary is the log's last line: when that very line fails, standard output says so.
    const QDateTime when = QDateTime::currentDateTime();
    bool incomplete = out.LogFailed();
    if (!incomplete && out.log.IsOpen())
        incomplete = !out.Log(when, line(false));
    status = final(incomplete);
    QJsonObject fields;
    fields.insert(QStringLiteral("steps"), counts.stepsRun);
    fields.insert(QStringLiteral("of"), totalSteps);
    fields.insert(QStringLiteral("expectationsMet"), counts.expectationsMet);
    fields.insert(QStringLiteral("expectationsFailed"), counts.expectationsFailed);
    fields.insert(QStringLiteral("sends"), counts.sends);
    fields.insert(QStringLiteral("naksReceived"), counts.naksReceived);
    fields.insert(QStringLiteral("framesAnswered"), counts.framesAnswered);
    fields.insert(QStringLiteral("framesGivenUp"), counts.framesGivenUp);
    if (incomplete)
        fields.insert(QStringLiteral("logIncomplete"), true);
    fields.insert(QStringLiteral("exit"), status);
    out.Event("summary", line(incomplete), fields, false, when);
    return status;
}

void Runner::loopSummary() {
    const QList<RunRecord::StepStats> &stats = record.Stats();
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const RunRecord::StepStats &s = stats.at(i);
        QJsonObject fields;
        fields.insert(QStringLiteral("step"), int(i + 1));
        fields.insert(QStringLiteral("runs"), s.runs);
        fields.insert(QStringLiteral("passed"), s.passed);
        fields.insert(QStringLiteral("failed"), s.failed);
        fields.insert(QStringLiteral("firstFailedRound"), s.firstFailedRound);
        fields.insert(QStringLiteral("meanMs"),
                      s.runs ? std::round(s.totalMs / s.runs * 1000) / 1000 : 0.0);
        fields.insert(QStringLiteral("maxMs"), std::round(s.maxMs * 1000) / 1000);
        QByteArray line = "Steps : " + RecordText(record.CaseName(int(i))) + " : " +
                          QByteArray::number(s.passed) + " passed, " +
                          QByteArray::number(s.failed) + " failed";
        if (s.firstFailedRound > 0)
            line += ", first in round " + QByteArray::number(s.firstFailedRound);
        out.Event("steps", line, fields);
    }
    QJsonObject fields;
    fields.insert(QStringLiteral("rounds"), roundsRun);
    fields.insert(QStringLiteral("firstFailedRound"), firstFailedRound);
    const int rounds = roundsRun;
    out.Event(
        "loop",
        "Loop : " + QByteArray::number(rounds) + (rounds == 1 ? " round" : " rounds") + " run, " +
            (firstFailedRound > 0 ? "first failed round " + QByteArray::number(firstFailedRound)
                                  : QByteArray("no round failed")),
        fields);
}

int Runner::writeReport(int status) {
    if (options.junit.isEmpty())
        return status;
    JUnit::Suite suite = record.Suite(UnitName(options), (Seam::NowMs() - startMs) / 1000);
    suite.timestamp = startedAt;
    suite.properties = {{QStringLiteral("port"), options.port},
                        {QStringLiteral("settings"), options.settings},
                        {QStringLiteral("bcc"), QString::number(options.bcc)},
                        {QStringLiteral("exit"), QString::number(status)}};
    if (options.Loops())
        suite.properties.append({QStringLiteral("rounds"), QString::number(roundsRun)});
    QString error;
    if (JUnit::WriteReportFile(options.junit, JUnit::Report({suite}), error))
        return status;
    std::fprintf(stderr, "kxpz-run: cannot write the JUnit report %s\n", qPrintable(error));
    out.Event("error", RecordText(QStringLiteral("Cannot write the JUnit report %1").arg(error)),
              QJsonObject{{QStringLiteral("reason"), error}});
    return status == 0 ? 1 : status;
}
