#include "RunOutput.h"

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

void RunOutput::emitLine(const QDateTime &when, const QByteArray &record, const QByteArray &out) {
    if (log.IsOpen() && !logFailed && !log.Write(when, record)) {
        logFailed = true;
        std::fprintf(stderr, "kxpz-run: the log stops here: %s\n", qPrintable(log.Error()));
    }
    const QByteArray line = out + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void RunOutput::Traffic(const QByteArray &mode, const QByteArray &bytes, QJsonObject o,
                        QDateTime when) {
    if (!when.isValid())
        when = QDateTime::currentDateTime();
    // The ASCII view is the monitor's (NUL and CR shown as 0x01); the record line escapes the
    // control characters that are left.
    const QByteArray text = ascii ? mode + ' ' + modFunction::ConvertDisplay(bytes, "ASCII")
                                  : Record::Traffic(mode, bytes);
    if (!jsonl) {
        emitLine(when, text, Record::Line(when, text));
        return;
    }
    o.insert(QStringLiteral("time"), QString::fromLatin1(Record::TimeStamp(when)));
    o.insert(QStringLiteral("event"), QStringLiteral("traffic"));
    o.insert(QStringLiteral("direction"), QString::fromLatin1(mode.left(2)));
    o.insert(QStringLiteral("hex"), QString::fromLatin1(bytes.toHex(' ').toUpper()));
    emitLine(when, text, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void RunOutput::Event(const char *event, const QByteArray &text, QJsonObject fields) {
    const QDateTime when = QDateTime::currentDateTime();
    if (!jsonl) {
        emitLine(when, text, Record::Line(when, text));
        return;
    }
    fields.insert(QStringLiteral("time"), QString::fromLatin1(Record::TimeStamp(when)));
    fields.insert(QStringLiteral("event"), QString::fromLatin1(event));
    fields.insert(QStringLiteral("text"), QString::fromLatin1(text));
    emitLine(when, text, QJsonDocument(fields).toJson(QJsonDocument::Compact));
}
