/*
 * Builds JUnit XML from suites of cases, and joins reports that are already XML into one. Report
 * sends each suite through WriteSuite into a body and adds up the totals on the way;
 * CombineReports fills the same kind of body and totals by copying elements out of parsed reports.
 * Both end in wrap, which puts the root's start tag in front of the body: the totals are
 * attributes of that tag, so they have to be known before it is written. Free text goes through
 * xmlText before it reaches the XML writer.
 */
#include "JUnitReport.h"

#include "OutputFile.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace JUnit {

namespace {

// XML 1.0 takes tab, LF and CR of the control characters only, and no lone surrogate or
// U+FFFE/U+FFFF; the others are written as \xNN, as the record lines write control characters.
QString xmlText(const QString &text) {
    // A bell (0x07) comes out as the four characters \x07, U+FFFE as \xFFFE: the padding only sets
    // a minimum of two digits.
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // The bound is tested before the next unit is read, so a high surrogate at the very end of
        // the text counts as a lone one and is escaped.
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            clean += c;
            // The low half is consumed here; left to the next round of the loop it would look like
            // a lone surrogate and be escaped.
            clean += text.at(++i);
        } else if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || c.isSurrogate() ||
                   u == 0xFFFE || u == 0xFFFF) {
            clean += QStringLiteral("\\x") +
                     QString::number(uint(u), 16).toUpper().rightJustified(2, u'0');
        } else {
            clean += c;
        }
    }
    return clean;
}

// Three decimals with a point whatever the locale: 1.5 gives "1.500". A negative time is written
// as 0.000.
QString seconds(double s) {
    return QString::number(s < 0 ? 0 : s, 'f', 3);
}

// Only for Failure and Error: WriteSuite handles Passed and Skipped itself, and Passed would come
// out here as "skipped".
const char *resultElement(Case::Result r) {
    return r == Case::Failure ? "failure" : r == Case::Error ? "error" : "skipped";
}

// Sums over the suites of a report. write must run while the root's start tag is still open,
// because the stream writer takes attributes only until the first content.
struct Totals {
    qint64 tests = 0, failures = 0, errors = 0;
    double time = 0;
    void write(QXmlStreamWriter &xml) const {
        xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
        // No skipped count here: the Jenkins schema has none on <testsuites> (each <testsuite>
        // has its own).
        xml.writeAttribute(QStringLiteral("time"), seconds(time));
    }
};

// suites has to hold complete elements as UTF-8 text. They are joined on as bytes, not through the
// writer, so the writer never learns that the root ends and the end tag is added by hand.
QByteArray wrap(const QString &name, const Totals &totals, const QByteArray &suites) {
    QByteArray head;
    QXmlStreamWriter xml(&head);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(name));
    totals.write(xml);
    xml.writeCharacters(QString()); // closes the start tag
    // The suites are complete elements of their own; the root closes after them.
    return head + '\n' + suites + "</testsuites>\n";
}

} // namespace

int Suite::Count(Case::Result result) const {
    int n = 0;
    for (const Case &c : cases)
        n += c.result == result;
    return n;
}

// "COM 3.a" gives "kxpz.COM_3_a", and an empty unit gives "kxpz.unit". The result is plain ASCII
// without markup characters, so WriteSuite uses it without xmlText.
QString ClassName(const QString &unit) {
    QString part;
    for (const QChar c : unit)
        part += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' || c == u'-' ? c : u'_';
    return QStringLiteral("kxpz.") + (part.isEmpty() ? QStringLiteral("unit") : part);
}

// The order of calls matters: all attributes of an element come before its first child. The caller
// owns the writer and any element around the suite.
void WriteSuite(QXmlStreamWriter &xml, const Suite &suite) {
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(suite.name));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(suite.cases.size()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(suite.Count(Case::Failure)));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(suite.Count(Case::Error)));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(suite.Count(Case::Skipped)));
    xml.writeAttribute(QStringLiteral("time"), seconds(suite.seconds));
    // A timestamp that was never set is left out instead of being written as an empty attribute.
    if (suite.timestamp.isValid())
        xml.writeAttribute(QStringLiteral("timestamp"),
                           suite.timestamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    if (!suite.hostname.isEmpty())
        xml.writeAttribute(QStringLiteral("hostname"), xmlText(suite.hostname));
    if (!suite.properties.isEmpty()) {
        xml.writeStartElement(QStringLiteral("properties"));
        for (const auto &[name, value] : suite.properties) {
            xml.writeEmptyElement(QStringLiteral("property"));
            xml.writeAttribute(QStringLiteral("name"), xmlText(name));
            xml.writeAttribute(QStringLiteral("value"), xmlText(value));
        }
        xml.writeEndElement();
    }
    for (const Case &c : suite.cases) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(c.name));
        xml.writeAttribute(QStringLiteral("classname"),
                           c.classname.isEmpty() ? ClassName(suite.name) : xmlText(c.classname));
        xml.writeAttribute(QStringLiteral("time"), seconds(c.seconds));
        // A passed case matches neither branch and gets no result element. The test for Skipped
        // has to come first, since the second branch takes whatever is not Passed.
        if (c.result == Case::Skipped) {
            // The reason as the element's text: the Jenkins schema's <skipped> takes no
            // attribute.
            if (c.message.isEmpty())
                xml.writeEmptyElement(QStringLiteral("skipped"));
            else
                xml.writeTextElement(QStringLiteral("skipped"), xmlText(c.message));
        } else if (c.result != Case::Passed) {
            xml.writeStartElement(QString::fromLatin1(resultElement(c.result)));
            xml.writeAttribute(QStringLiteral("message"), xmlText(c.message));
            if (!c.type.isEmpty())
                xml.writeAttribute(QStringLiteral("type"), xmlText(c.type));
            xml.writeCharacters(xmlText(c.message));
            xml.writeEndElement();
        }
        if (!c.out.isEmpty())
            xml.writeTextElement(QStringLiteral("system-out"), xmlText(c.out));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

QByteArray Report(const QList<Suite> &suites, const QString &name) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.setAutoFormatting(true);
    Totals totals;
    for (const Suite &suite : suites) {
        WriteSuite(xml, suite);
        totals.tests += suite.cases.size();
        totals.failures += suite.Count(Case::Failure);
        totals.errors += suite.Count(Case::Error);
        totals.time += suite.seconds;
    }
    // Trimming drops the line breaks the formatting writer may put around the elements, so the
    // spacing is set here and in wrap alone. It can't touch a suite's text, as the body begins and
    // ends with a tag.
    return wrap(name, totals, body.trimmed() + '\n');
}

// The totals come from the attributes of each suite, not from counting its cases; a missing or
// unreadable number adds 0. combined is assigned only on success, and error only on failure.
bool CombineReports(const QList<QByteArray> &reports, QByteArray &combined, QString &error,
                    const QString &name, double wallSeconds) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    Totals totals;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        QXmlStreamReader reader(reports.at(i));
        int suites = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            // A root of another name is passed over and its children are still visited, which is
            // why a lone testsuite works as well as one inside testsuites.
            if (!reader.isStartElement() || reader.name() != QLatin1String("testsuite"))
                continue;
            ++suites;
            // Taken before the copy below, which moves the reader on to the suite's end tag.
            const QXmlStreamAttributes a = reader.attributes();
            totals.tests += a.value(QLatin1String("tests")).toLongLong();
            totals.failures += a.value(QLatin1String("failures")).toLongLong();
            totals.errors += a.value(QLatin1String("errors")).toLongLong();
            totals.time += a.value(QLatin1String("time")).toDouble();
            // The suite as it stands, to its end tag.
            for (int depth = 0; !reader.atEnd();) {
                // The reader already stands on the suite's start tag, so the token is written
                // before the next is read. With one testcase inside, depth goes 1, 2, 1, 0, and
                // the loop stops after copying the end tag. A testsuite nested in this one is
                // copied along and not added to the totals again.
                xml.writeCurrentToken(reader);
                if (reader.isStartElement())
                    ++depth;
                else if (reader.isEndElement() && --depth == 0)
                    break;
                reader.readNext();
            }
            body += '\n';
        }
        // Both loops also stop at a parse error, so a report that is cut short shows up only here.
        // Reports are numbered from 1 in the message.
        if (reader.hasError()) {
            error = QStringLiteral("report %1: line %2: %3")
                        .arg(i + 1)
                        .arg(reader.lineNumber())
                        .arg(reader.errorString());
            return false;
        }
        // Well-formed XML without a suite is refused too; accepted, its unit would be absent from
        // the joined report with nothing to show it.
        if (suites == 0) {
            error = QStringLiteral("report %1 holds no testsuite").arg(i + 1);
            return false;
        }
    }
    // Negative means not given; 0 is a valid time. Two suites of 4 s and 6 s that ran at once sum
    // to 10, while a wallSeconds of 6.2 makes the report say 6.200.
    if (wallSeconds >= 0)
        totals.time = wallSeconds;
    combined = wrap(name, totals, body);
    return true;
}

bool WriteReportFile(const QString &path, const QByteArray &xml, QString &error) {
    return Record::WriteReport(path, xml, error);
}

} // namespace JUnit
