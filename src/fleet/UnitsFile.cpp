/*
 * Turns the --port values or the text of a --units file into one entry per unit. LoadUnits picks
 * the source; a file's text goes through ParseUnits, which checks the optional fields line by
 * line, and both sources end in CheckUnits, which judges the ports and the list as a whole. A list
 * filled before a failure is left as it is, so the entries count only when LoadUnits returns true.
 */
#include "UnitsFile.h"

#include "PortSchemes.h"
#include "Quoted.h"
#include "Script.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The checks a single --port gets, and those that only many units need.
bool CheckUnits(const QList<UnitEntry> &units, QString &error) {
    if (units.isEmpty()) {
        error = QStringLiteral("no units: the file holds no line with a port");
        return false;
    }
    if (units.size() > MaxUnits) {
        error = QStringLiteral("%1 units, over the limit of %2 units in one run")
                    .arg(units.size())
                    .arg(MaxUnits);
        return false;
    }
    QSet<QString> ports, labels;
    for (const UnitEntry &unit : units) {
        // The entries carry no line number, so the address parser's reason goes out as it stands.
        if (const PortAddress address = ParsePortAddress(unit.port); !address.Valid()) {
            error = address.error;
            return false;
        }
        if (ports.contains(unit.port)) {
            error =
                QStringLiteral("the port %1 is given for two units").arg(Quoted(unit.port, false));
            return false;
        }
        // A label is the id or, without one, the port: an id that equals the port of an unlabelled
        // unit collides too. With equal labels the output of two units could not be told apart.
        if (labels.contains(unit.label())) {
            error = QStringLiteral("two units are labelled %1").arg(Quoted(unit.label(), false));
            return false;
        }
        ports.insert(unit.port);
        labels.insert(unit.label());
    }
    return true;
}

} // namespace

bool ParseUnits(const QString &text, QList<UnitEntry> &units, QString &error) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    // A # that begins a word starts a comment, also after the unit's fields.
    static const QRegularExpression comment(QStringLiteral("(^|[ \\t])#.*"));
    // As --unit-id takes it: the child labels its own lines and report with it.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9._:@+][A-Za-z0-9._:@+-]{0,63}$"));
    units.clear();
    // Empty lines stay in the list, so i + 1 is the line's number in the text.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The comment goes before the trim, which then takes the blanks that stood before it. A #
        // inside a word stays: "a#b" is one field, while "a #b" leaves "a".
        const QString line = QString(lines.at(i)).remove(comment).trimmed();
        if (line.isEmpty())
            continue;
        const QString at = QStringLiteral("line %1").arg(i + 1);
        // No port, settings or label holds a NUL; the system would read the port only up to it.
        if (const qsizetype nul = line.indexOf(QChar(0)); nul >= 0) {
            error = QStringLiteral("%1: a NUL byte at character %2").arg(at).arg(nul + 1);
            return false;
        }
        const QStringList fields = line.split(blanks);
        UnitEntry unit;
        // The line is trimmed and not empty here, so the first field has text. Whether it is a
        // port is left to CheckUnits.
        unit.port = fields.first();
        for (const QString &field : fields.mid(1)) {
            // A field given twice fails this test, since its member is already filled, and falls
            // through to the error at the loop's end, as an unknown word does.
            if (field.startsWith(QLatin1String("settings=")) && unit.settings.isEmpty()) {
                // 9 is the length of "settings=": "settings=19200,e,7,1" leaves "19200,e,7,1". The
                // parsed result in check is thrown away, because the child gets the text and
                // parses it again.
                unit.settings = field.mid(9);
                RunOptions check;
                if (ParseLinkSettings(unit.settings, check))
                    continue;
                error = QStringLiteral("%1: bad settings %2: expected baud,parity,data "
                                       "bits,stop bits as in 9600,e,7,1")
                            .arg(at, Quoted(unit.settings));
                return false;
            }
            if (field.startsWith(QLatin1String("id=")) && unit.id.isEmpty()) {
                unit.id = field.mid(3);
                if (label.match(unit.id).hasMatch())
                    continue;
                error = QStringLiteral("%1: bad id %2: expected 1 to 64 letters, digits "
                                       "and . _ - : @ +, not beginning with -")
                            .arg(at, Quoted(unit.id));
                return false;
            }
            if (field.startsWith(QLatin1String("answer-time=")) && unit.answerTime.isEmpty()) {
                // As with the settings, only the text is kept; ms just receives the parsed value.
                unit.answerTime = field.mid(12);
                int ms = 0;
                QString reason;
                if (ParseAnswerTime(unit.answerTime, ms, reason))
                    continue;
                error = QStringLiteral("%1: bad answer-time: %2").arg(at, reason);
                return false;
            }
            error = QStringLiteral("%1: %2 is not settings=SETTINGS, id=LABEL or "
                                   "answer-time=TIME (each at most once)")
                        .arg(at, Quoted(field));
            return false;
        }
        units << unit;
    }
    return true;
}

bool LoadUnits(const RunOptions &options, QList<UnitEntry> &units, QString &error) {
    if (options.units.isEmpty()) {
        units.clear();
        for (const QString &port : options.ports)
            units << UnitEntry{port, {}, {}, {}};
        return CheckUnits(units, error);
    }
    // Read under the bounds of a script, so that an endless or huge file ends here.
    QStringList lines;
    int errorLine = 0;
    // "-" is a file of that name here, as it always was: standard input may hold the script.
    const QString path =
        options.units == QLatin1String("-") ? QStringLiteral("./-") : options.units;
    const QString shown = Quoted(options.units, false);
    if (!ReadTextLines(path, QStringLiteral("the units file"), lines, error, errorLine)) {
        if (errorLine > 0)
            error = QStringLiteral("%1 line %2: %3").arg(shown).arg(errorLine).arg(error);
        return false;
    }
    // These errors begin with "line N:", so a space joins them to the file's name; those of
    // CheckUnits name no line and get a colon.
    if (!ParseUnits(lines.join(u'\n'), units, error)) {
        error = shown + QStringLiteral(" ") + error;
        return false;
    }
    if (!CheckUnits(units, error)) {
        error = shown + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}
