#include "RunOutput.h"

#include "RunOptions.h"
#include "RunRecord.h"

#include <QAbstractEventDispatcher>

#include <cstdio>

QByteArray RecordText(const QString &text) {
    QByteArray bytes;
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF)
            bytes += char(c.unicode());
        else
            bytes += "U+" + QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
    }
    return bytes;
}

bool RunOutput::Log(const QDateTime &when, const QByteArray &record) {
    if (!log.IsOpen() || logFailed)
        return false;
    const bool written = log.Write(when, Labelled(record));
    if (const QString why = log.TakePartError(); !why.isEmpty())
        Say(QStringLiteral("the log cannot begin a new part, and goes on in the one it is in: %1")
                .arg(why));
    if (written)
        return true;
    logFailed = true;
    Say(QStringLiteral("the log is incomplete from here on: %1").arg(log.Error()));
    return false;
}

std::unique_ptr<LineFormat> MakeTextFormat();

RunOutput::RunOutput() : format(MakeTextFormat()) {}

void RunOutput::SetFormat(std::unique_ptr<LineFormat> f) {
    format = std::move(f);
}

bool RunOutput::kept(const char *event) const {
    // Failures, losses and reopens as they happen, where a long run stands, and the run's end;
    // in jsonl also the start, which tells a reader the schema.
    static const QList<QByteArray> kept = {"failed",      "error",     "lost",  "reconnect",
                                           "interrupted", "violation", "steps", "loop",
                                           "summary",     "unit",      "units", "progress"};
    return kept.contains(QByteArray(event)) ||
           (format->KeepsStart() && qstrcmp(event, "start") == 0);
}

QByteArray RunOutput::Elapsed(qint64 ms) {
    ms = qMax<qint64>(ms, 0);
    const auto two = [](qint64 v) { return QByteArray::number(v).rightJustified(2, '0'); };
    return '+' + two(ms / 3600000) + ':' + two(ms / 60000 % 60) + ':' + two(ms / 1000 % 60) + '.' +
           QByteArray::number(ms % 1000).rightJustified(3, '0');
}

RunOutput::Stamps RunOutput::StampsOf(const RunOptions &options) {
    return options.timestamps == QLatin1String("relative") ? Stamps::Relative
           : options.timestamps == QLatin1String("delta")  ? Stamps::Delta
                                                           : Stamps::Absolute;
}

QByteArray RunOutput::Restamped(const QByteArray &line) {
    if (stamps == Stamps::Absolute)
        return line;
    const qsizetype blank = line.indexOf(' ');
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(line.left(blank)), Qt::ISODateWithMs);
    if (blank < 0 || !when.isValid())
        return line;
    if (!startedAt.isValid())
        startedAt = when;
    const QDateTime from =
        stamps == Stamps::Relative || !lastShown.isValid() ? startedAt : lastShown;
    lastShown = when;
    return Elapsed(from.msecsTo(when)) + line.mid(blank);
}

void RunOutput::Show(const char *event, const QByteArray &text, JsonFields fields) {
    showOnly = true;
    Event(event, text, std::move(fields), false);
    showOnly = false;
}

void RunOutput::emitLine(OutputLine &line, bool logged, bool shown) {
    // Record::Line's bytes, with the time stamp formatted once per line.
    line.stamp = Record::TimeStamp(line.when);
    line.recordLine = line.stamp + ' ' + Record::Escape(Labelled(line.text));
    if (record && !showOnly)
        record->Line(line.recordLine);
    if (logged)
        Log(line.when, line.text);
    if (!shown)
        return;
    // A reader that went away (EPIPE, SIGPIPE being ignored) fails this write only: the run,
    // its log and its reports go on.
    write(format->Shown(line, *this) + '\n');
}

void RunOutput::write(const QByteArray &line) {
    if (holding) {
        held += line;
        // A run that does not wait for long (steps that only judge) writes as it goes.
        if (held.size() >= HeldMax)
            Flush();
        return;
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void RunOutput::Relay(const QByteArray &line) {
    // Not flushed here: the parent flushes once for all the lines of one read.
    const QByteArray whole = format->Relayed(line, *this) + '\n';
    std::fwrite(whole.constData(), 1, size_t(whole.size()), stdout);
}

void RunOutput::HoldUntilWaits() {
    if (holding)
        return;
    holding = true;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        atWait = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                  [this] { Flush(); });
}

void RunOutput::Flush() {
    if (held.isEmpty())
        return;
    // One write for all of them; a reader that went away fails it alone, as it would a line.
    std::fwrite(held.constData(), 1, size_t(held.size()), stdout);
    std::fflush(stdout);
    held.clear();
}

void RunOutput::Say(const QString &text) {
    Flush();
    std::fprintf(stderr, "kxpz-run: %s\n", qPrintable(text));
}

RunOutput::~RunOutput() {
    QObject::disconnect(atWait);
    Flush();
}

void RunOutput::Traffic(const QByteArray &mode, const QByteArray &bytes, JsonFields fields,
                        QDateTime when, bool decodeFrame) {
    OutputLine line;
    line.event = "traffic";
    line.when = when.isValid() ? when : Record::Now();
    // The log keeps the record's HEX line whatever the view, as the window's log does: the
    // bytes themselves, which the ASCII view (NUL and CR both shown as 0x01) cannot give back.
    line.text = Record::Traffic(mode, bytes);
    line.fields = &fields;
    line.mode = mode;
    line.bytes = bytes;
    line.decodeFrame = decodeFrame;
    emitLine(line, true, !quiet);
}

void RunOutput::Event(const char *event, const QByteArray &text, JsonFields fields, bool logged,
                      QDateTime when) {
    OutputLine line;
    line.event = event;
    line.when = when.isValid() ? when : Record::Now();
    line.text = text;
    line.fields = &fields;
    emitLine(line, logged, !quiet || showOnly || kept(event));
}
