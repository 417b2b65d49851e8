#include "RunOutput.h"

#include "RunRecord.h"
#include "modFunction.h"

#include <QJsonDocument>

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

void RunOutput::emitLine(const QDateTime &when, const QByteArray &text, const QByteArray &out) {
    const QByteArray record = unit.isEmpty() ? text : '[' + unit.toLatin1() + "] " + text;
    const QByteArray textLine = Record::Line(when, record);
    if (this->record)
        this->record->Line(textLine);
    if (log.IsOpen() && !logFailed && !log.Write(when, record)) {
        logFailed = true;
        std::fprintf(stderr, "kxpz-run: the log stops here: %s\n", qPrintable(log.Error()));
    }
    const QByteArray line = (out.isEmpty() ? textLine : out) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void RunOutput::emitJson(const QDateTime &when, const QByteArray &text, QJsonObject &fields) {
    fields.insert(QStringLiteral("time"), QString::fromLatin1(Record::TimeStamp(when)));
    fields.insert(QStringLiteral("step"), step);
    if (round > 0)
        fields.insert(QStringLiteral("round"), round);
    if (!unit.isEmpty())
        fields.insert(QStringLiteral("unit"), unit);
    emitLine(when, text, QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

void RunOutput::JsonOnly(const char *event, QJsonObject fields) {
    if (!jsonl)
        return;
    const QDateTime when = QDateTime::currentDateTime();
    fields.insert(QStringLiteral("event"), QString::fromLatin1(event));
    fields.insert(QStringLiteral("time"), QString::fromLatin1(Record::TimeStamp(when)));
    if (!unit.isEmpty())
        fields.insert(QStringLiteral("unit"), unit);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void RunOutput::Traffic(const QByteArray &mode, const QByteArray &bytes, QJsonObject o) {
    const QDateTime when = QDateTime::currentDateTime();
    // The ASCII view is the monitor's (NUL and CR shown as 0x01); the record line escapes the
    // control characters that are left.
    const QByteArray text = ascii ? mode + ' ' + modFunction::ConvertDisplay(bytes, "ASCII")
                                  : Record::Traffic(mode, bytes);
    if (!jsonl) {
        emitLine(when, text, {});
        return;
    }
    o.insert(QStringLiteral("event"), QStringLiteral("traffic"));
    o.insert(QStringLiteral("direction"), QString::fromLatin1(mode.left(2)));
    o.insert(QStringLiteral("hex"), QString::fromLatin1(bytes.toHex(' ').toUpper()));
    emitJson(when, text, o);
}

void RunOutput::Event(const char *event, const QByteArray &text, QJsonObject fields) {
    const QDateTime when = QDateTime::currentDateTime();
    if (!jsonl) {
        emitLine(when, text, {});
        return;
    }
    fields.insert(QStringLiteral("event"), QString::fromLatin1(event));
    fields.insert(QStringLiteral("text"), QString::fromLatin1(text));
    emitJson(when, text, fields);
}
