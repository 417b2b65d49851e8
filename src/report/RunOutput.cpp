#include "RunOutput.h"

#include "RunOptions.h"
#include "RunRecord.h"
#include "modFunction.h"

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

bool RunOutput::Kept(const char *event, bool jsonl) {
    // Failures, losses and reopens as they happen, where a long run stands, and the run's end;
    // in jsonl also the start, which tells a reader the schema.
    static const QList<QByteArray> kept = {"failed",      "error",     "lost",  "reconnect",
                                           "interrupted", "violation", "steps", "loop",
                                           "summary",     "unit",      "units", "progress"};
    return kept.contains(QByteArray(event)) || (jsonl && qstrcmp(event, "start") == 0);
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

void RunOutput::emitLine(const QDateTime &when, const QByteArray &text, const QByteArray &out,
                         bool logged, const QByteArray &stamp, bool shown) {
    // Record::Line's bytes, with the time stamp formatted once per line.
    const QByteArray textLine =
        (stamp.isEmpty() ? Record::TimeStamp(when) : stamp) + ' ' + Record::Escape(Labelled(text));
    if (record && !showOnly)
        record->Line(textLine);
    if (logged)
        Log(when, text);
    if (!shown)
        return;
    // A reader that went away (EPIPE, SIGPIPE being ignored) fails this write only: the run,
    // its log and its reports go on.
    QByteArray line = out.isEmpty() ? textLine : out;
    if (!jsonl)
        line = Restamped(line);
    line += '\n';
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
    const QByteArray whole = (jsonl ? line : Restamped(line)) + '\n';
    std::fwrite(whole.constData(), 1, size_t(whole.size()), stdout);
    std::fflush(stdout);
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

void RunOutput::emitJson(const QDateTime &when, const QByteArray &text, JsonFields &fields,
                         bool logged, bool shown) {
    const QByteArray stamp = Record::TimeStamp(when);
    fields.insert(QStringLiteral("time"), QLatin1String(stamp));
    // An event about a step that is not the one under way (a summary's) names its own.
    if (!fields.contains(QStringLiteral("step")))
        fields.insert(QStringLiteral("step"), step);
    if (round > 0)
        fields.insert(QStringLiteral("round"), round);
    if (!unit.isEmpty())
        fields.insert(QStringLiteral("unit"), unit);
    emitLine(when, text, fields.toJson(), logged, stamp, shown);
}

void RunOutput::Traffic(const QByteArray &mode, const QByteArray &bytes, JsonFields o,
                        QDateTime when) {
    if (!when.isValid())
        when = Record::Now();
    // The log keeps the record's HEX line whatever the view, as the window's log does: the
    // bytes themselves, which the ASCII view (NUL and CR both shown as 0x01) cannot give back.
    const QByteArray hexLine = Record::Traffic(mode, bytes);
    if (!jsonl) {
        // The ASCII view is the monitor's; the line escapes the control characters left.
        const QByteArray shown =
            ascii ? Record::Line(when,
                                 Labelled(mode + ' ' + modFunction::ConvertDisplay(bytes, "ASCII")))
                  : QByteArray();
        emitLine(when, hexLine, shown, true, {}, !quiet);
        return;
    }
    o.insert(QStringLiteral("event"), QStringLiteral("traffic"));
    o.insert(QStringLiteral("direction"), QLatin1String(mode.left(2)));
    // The record's line is the mode and the HEX text: the text is taken from it.
    o.insert(QStringLiteral("hex"), QLatin1String(hexLine).sliced(mode.size()));
    emitJson(when, hexLine, o, true, !quiet);
}

void RunOutput::Event(const char *event, const QByteArray &text, JsonFields fields, bool logged,
                      QDateTime when) {
    if (!when.isValid())
        when = Record::Now();
    const bool shown = !quiet || showOnly || Kept(event, jsonl);
    if (!jsonl) {
        emitLine(when, text, {}, logged, {}, shown);
        return;
    }
    fields.insert(QStringLiteral("event"), QLatin1String(event));
    fields.insert(QStringLiteral("text"), QLatin1String(text));
    emitJson(when, text, fields, logged, shown);
}
