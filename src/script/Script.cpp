#include "Script.h"

#include "CommandString.h"
#include "Failure.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>
#include <cstring>

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Shell-like words. Returns false with the reason on an unterminated quote or a lone backslash.
bool splitWords(const QString &text, QStringList &words, QString &reason) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && isBlank(text.at(i)))
            ++i;
        if (i >= n)
            return true;
        QString word;
        while (i < n && !isBlank(text.at(i))) {
            const QChar c = text.at(i);
            if (c == u'\'') {
                const qsizetype end = text.indexOf(u'\'', i + 1);
                if (end < 0) {
                    reason = QStringLiteral("a quote ' is not closed");
                    return false;
                }
                word += text.mid(i + 1, end - i - 1);
                i = end + 1;
            } else if (c == u'"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar d = text.at(i);
                    if (d == u'"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    if (d == u'\\' && i + 1 < n &&
                        (text.at(i + 1) == u'"' || text.at(i + 1) == u'\\')) {
                        word += text.at(i + 1);
                        i += 2;
                        continue;
                    }
                    word += d;
                    ++i;
                }
                if (!closed) {
                    reason = QStringLiteral("a quote \" is not closed");
                    return false;
                }
            } else if (c == u'\\') {
                if (i + 1 >= n) {
                    reason = QStringLiteral("a backslash ends the line");
                    return false;
                }
                word += text.at(i + 1);
                i += 2;
            } else {
                word += c;
                ++i;
            }
        }
        words << word;
    }
}

// Each word as the line takes it (Latin-1); a character without a byte is refused here.
bool toBytes(const QStringList &words, QByteArrayList &bytes, QString &reason) {
    try {
        for (const QString &word : words)
            bytes << Catalogue::LineBytes(word);
    } catch (const Failure &f) {
        reason = f.description;
        return false;
    }
    return true;
}

QString commandNames() {
    QStringList names;
    for (const QByteArray &row : Catalogue::Rows())
        if (!row.startsWith('-'))
            names << QString::fromLatin1(Catalogue::CommandName(row));
    return names.join(QStringLiteral(", "));
}

bool parseCommand(const QString &line, Step &step, QString &reason) {
    const qsizetype colon = line.indexOf(u':');
    const QString name = (colon < 0 ? line : line.left(colon)).trimmed();
    step.command = Catalogue::Find(name.toLatin1());
    if (!step.command || QString::fromLatin1(step.command->name) != name) {
        reason = QStringLiteral("unknown command %1").arg(Quoted(name));
        for (const QByteArray &row : Catalogue::Rows()) {
            const QString known = QString::fromLatin1(Catalogue::CommandName(row));
            if (!row.startsWith('-') && known.compare(name, Qt::CaseInsensitive) == 0)
                reason += QStringLiteral(" (names are case-sensitive: \"%1\")").arg(known);
        }
        for (const QString &keyword :
             {QStringLiteral("expect"), QStringLiteral("listen"), QStringLiteral("pause")}) {
            if (name.section(u' ', 0, 0).compare(keyword, Qt::CaseInsensitive) == 0)
                reason += QStringLiteral(" (steps are lowercase: \"%1\")").arg(keyword);
        }
        reason += QStringLiteral("; the commands are: ") + commandNames();
        return false;
    }
    step.kind = Step::Send;
    const QString quotedName = Quoted(name);
    QStringList words;
    if (colon >= 0 && !splitWords(line.mid(colon + 1), words, reason))
        return false;
    QByteArrayList bytes;
    if (!toBytes(words, bytes, reason))
        return false;
    switch (step.command->parameter) {
    case Catalogue::Parameter::None:
        if (colon >= 0) {
            reason = QStringLiteral("%1 takes no parameter").arg(quotedName);
            return false;
        }
        return true;
    case Catalogue::Parameter::ParameterBox:
        if (colon < 0 || words.size() != 1) {
            reason = QStringLiteral("%1 takes one parameter: %2: VALUE (quote a value with "
                                    "blanks, \"\" for an empty one)")
                         .arg(quotedName, Quoted(name, false));
            if (words.size() > 1)
                reason += QStringLiteral("; %1 words were given").arg(words.size());
            return false;
        }
        step.parameter = bytes.first();
        return true;
    case Catalogue::Parameter::WriteData:
        if (colon < 0) {
            reason = QStringLiteral("%1 takes its data lines: %2: LINE... (one word per "
                                    "line; \"%2:\" alone for none)")
                         .arg(quotedName, Quoted(name, false));
            return false;
        }
        step.lines = bytes;
        return true;
    }
    return true;
}

// "... within 250ms" at the end of an expect, before its data: the answer's time limit.
bool takeLimit(QString &head, Step &step, QString &reason) {
    static const QRegularExpression form(QStringLiteral("^(.*?)[ \\t]+within[ \\t]+(\\S+)$"));
    const QRegularExpressionMatch m = form.match(head.trimmed());
    if (!m.hasMatch()) {
        if (head.trimmed() == QLatin1String("within") || head.contains(QLatin1String(" within"))) {
            reason = QStringLiteral("within takes a time, as in expect A within 250ms");
            return false;
        }
        return true;
    }
    if (!ParseDuration(m.captured(2), step.limitMs, reason))
        return false;
    if (step.limitMs < 1) {
        reason =
            QStringLiteral("a time limit of %1 is no limit: give at least 1ms").arg(m.captured(2));
        return false;
    }
    head = m.captured(1);
    return true;
}

bool parseExpect(const QString &rest, Step &step, QString &reason) {
    step.kind = Step::Expect;
    const qsizetype colon = rest.indexOf(u':');
    QString head = colon < 0 ? rest : rest.left(colon);
    if (!takeLimit(head, step, reason))
        return false;
    step.outcome = head.trimmed();
    if (!Outcomes().contains(step.outcome)) {
        reason = QStringLiteral("expect takes one of %1, not %2")
                     .arg(Outcomes().join(QStringLiteral(" ")), Quoted(step.outcome));
        return false;
    }
    if (colon < 0)
        return true;
    if (step.outcome.size() != 1) {
        reason = QStringLiteral("only a data frame (A B C D W s) carries data, not %1")
                     .arg(Quoted(step.outcome, false));
        return false;
    }
    QStringList words;
    QByteArrayList bytes;
    if (!splitWords(rest.mid(colon + 1), words, reason) || !toBytes(words, bytes, reason))
        return false;
    step.withData = true;
    step.data = bytes;
    return true;
}

bool parseListen(const QString &rest, Step &step, QString &reason) {
    step.kind = Step::Listen;
    QStringList words;
    if (!splitWords(rest, words, reason))
        return false;
    const QString usage = QStringLiteral("listen takes a time (listen 30s) or a number of data "
                                         "frames and an optional limit (listen 5 frames 60s)");
    if (words.size() == 1)
        return ParseDuration(words.first(), step.durationMs, reason);
    if (words.size() == 2 || words.size() == 3) {
        bool ok = false;
        step.frames = words.at(0).toInt(&ok);
        if (!ok || step.frames < 1 ||
            (words.at(1) != QLatin1String("frames") && words.at(1) != QLatin1String("frame"))) {
            reason = usage;
            return false;
        }
        return words.size() == 2 || ParseDuration(words.at(2), step.durationMs, reason);
    }
    reason = usage;
    return false;
}

} // namespace

bool ParseDuration(const QString &text, qint64 &ms, QString &reason) {
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(ms|s|m|h|d)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        reason = QStringLiteral("%1 is not a duration: write it with its unit, as in 500ms, "
                                "2s, 10m, 8h or 1d")
                     .arg(Quoted(text));
        return false;
    }
    const double value = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    const double scale = unit == QLatin1String("ms") ? 1
                         : unit == u's'              ? 1000
                         : unit == u'm'              ? 60000
                         : unit == u'h'              ? 3600000
                                                     : 86400000;
    const double total = value * scale;
    if (total > 7.0 * 24 * 3600 * 1000) {
        reason = QStringLiteral("%1 is longer than the limit of 7 days").arg(Quoted(text, false));
        return false;
    }
    ms = qint64(total + 0.5);
    return true;
}

const QStringList &Outcomes() {
    static const QStringList outcomes = {
        QStringLiteral("A"),          QStringLiteral("B"),
        QStringLiteral("C"),          QStringLiteral("D"),
        QStringLiteral("W"),          QStringLiteral("s"),
        QStringLiteral("ACK"),        QStringLiteral("CAN"),
        QStringLiteral("DLE"),        QStringLiteral("NAK-overflow"),
        QStringLiteral("no-response")};
    return outcomes;
}

bool ParseStep(const QString &line, Step &step, bool &skip, QString &reason) {
    const QString text = line.trimmed();
    skip = text.isEmpty() || text.startsWith(u'#');
    if (skip)
        return true;
    step.text = text;
    const QString keyword = text.section(u' ', 0, 0).section(u'\t', 0, 0);
    const QString rest = text.mid(keyword.size());
    if (keyword == QLatin1String("expect"))
        return parseExpect(rest, step, reason);
    if (keyword == QLatin1String("listen"))
        return parseListen(rest, step, reason);
    if (keyword == QLatin1String("pause")) {
        step.kind = Step::Pause;
        QStringList words;
        if (!splitWords(rest, words, reason))
            return false;
        if (words.size() != 1) {
            reason = QStringLiteral("pause takes one time, as in pause 500ms");
            return false;
        }
        return ParseDuration(words.first(), step.durationMs, reason);
    }
    return parseCommand(text, step, reason);
}

QString Step::OriginWord() const {
    return origin == Origin::Argument ? QStringLiteral("argument") : QStringLiteral("line");
}

QString Step::Where() const {
    return QStringLiteral("%1 %2").arg(OriginWord()).arg(number);
}

Script ParseScript(const QStringList &lines, Step::Origin origin) {
    Script script;
    bool afterCommand = false;
    const bool fromArguments = origin == Step::Origin::Argument;
    for (int i = 0; i < lines.size(); ++i) {
        Step step;
        step.origin = origin;
        step.number = i + 1;
        bool skip = false;
        QString reason;
        const bool ok = ParseStep(lines.at(i), step, skip, reason);
        if (fromArguments && (lines.at(i).contains(u'\n') || lines.at(i).contains(u'\r')))
            reason = QStringLiteral("a step is one line: give each step as an argument of its "
                                    "own, or write them in a --script file");
        else if (ok && skip && fromArguments)
            reason = QStringLiteral("an empty step");
        else if (ok && !skip && step.kind == Step::Expect && !afterCommand)
            reason = QStringLiteral("expect must follow a command (or another expect)");
        if (!reason.isEmpty()) {
            script.error = reason;
            script.errorAt = i + 1;
            script.steps.clear();
            return script;
        }
        if (skip)
            continue;
        afterCommand = step.kind == Step::Send || (step.kind == Step::Expect && afterCommand);
        script.steps << step;
    }
    return script;
}

bool ReadScriptLines(const QString &path, QStringList &lines, QString &error, int &errorLine) {
    return ReadTextLines(path, QStringLiteral("the script"), lines, error, errorLine);
}

bool ReadTextLines(const QString &path, const QString &what, QStringList &lines, QString &error,
                   int &errorLine) {
    QFile file;
    const bool opened = path == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        error = QStringLiteral("cannot read %1 %2: %3")
                    .arg(what, Quoted(path, false), file.errorString());
        return false;
    }
    // Read in pieces against both bounds, so that an endless input (yes(1), /dev/zero) ends
    // here with the reason instead of filling the memory.
    QList<QByteArray> raw;
    QByteArray current;
    qint64 total = 0;
    char piece[65536];
    for (;;) {
        const qint64 got = file.read(piece, sizeof piece);
        if (got < 0) {
            error = QStringLiteral("cannot read %1 %2: %3")
                        .arg(what, Quoted(path, false), file.errorString());
            return false;
        }
        if (got == 0)
            break;
        total += got;
        if (total > MaxScriptBytes) {
            error = QStringLiteral("%1 %2 is longer than the limit of %3 MiB")
                        .arg(what, path == QLatin1String("-") ? QStringLiteral("on standard input")
                                                              : Quoted(path, false))
                        .arg(MaxScriptBytes >> 20);
            return false;
        }
        for (qint64 at = 0; at < got;) {
            const char *end =
                static_cast<const char *>(std::memchr(piece + at, '\n', size_t(got - at)));
            const qint64 stop = end ? end - piece : got;
            current.append(piece + at, stop - at);
            if (current.size() > MaxLineBytes) {
                error = QStringLiteral("the line is longer than the limit of %1 MiB")
                            .arg(MaxLineBytes >> 20);
                errorLine = int(raw.size()) + 1;
                return false;
            }
            if (!end)
                break;
            raw << current;
            current.clear();
            at = stop + 1;
        }
    }
    if (!current.isEmpty())
        raw << current;
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray bytes = raw.at(i);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Stateless: a sequence cut off at the end of the line is an error too, not kept back
        // for more input that never comes (which would drop the line's last character).
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder(bytes);
        if (decoder.hasError()) {
            error = QStringLiteral("the line is not UTF-8 text");
            errorLine = i + 1;
            return false;
        }
        lines << line;
    }
    return true;
}
