#pragma once
// JUnit XML reports, as CI engines (GitLab, Jenkins) and test report readers take them: a
// <testsuites> root with one <testsuite> per unit and one <testcase> per step. A case that
// passed has no child but its output; a failed expectation is a <failure>, a command that
// failed or a lost port an <error>, a step that did not run <skipped/>. The reason of a failure
// or error stands both in its message attribute and in its text (GitLab shows the text, Jenkins
// the message). Times are seconds.
//
// A parent that runs one kxpz-run per unit writes each child's report and joins them with
// CombineReports, or builds the Suites itself and writes them with WriteSuite inside its own
// <testsuites> (Report does both steps for a list of suites).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class QXmlStreamWriter;

namespace JUnit {

struct Case {
    enum Result { Passed, Failure, Error, Skipped };
    QString name;      // unique within its suite
    QString classname; // dotted and never empty: a case without one is dropped by Jenkins
    double seconds = 0;
    Result result = Passed;
    QString type;    // failure and error: a short kind ("expectation", "transaction", ...)
    QString message; // failure and error: the reason; skipped: why it did not run
    QString out;     // <system-out>: the step's lines, one per line
};

struct Suite {
    QString name; // the unit
    QDateTime timestamp;
    double seconds = 0;
    QString hostname;
    QList<QPair<QString, QString>> properties;
    QList<Case> cases;
    int Count(Case::Result result) const;
};

// The classname of a unit's cases: "kxpz." and the unit, every character but letters, digits,
// "_" and "-" written as "_", so that the name has exactly two dotted parts (a reader takes the
// part before the last dot for a package).
QString ClassName(const QString &unit);

// Writes one <testsuite> element with its totals, properties and cases.
void WriteSuite(QXmlStreamWriter &xml, const Suite &suite);

// A whole report: the XML declaration and <testsuites> with the totals of the suites.
QByteArray Report(const QList<Suite> &suites, const QString &name = QStringLiteral("kxpz-run"));

// Joins the <testsuite> elements of several reports (each a <testsuites> or a lone
// <testsuite>), copied as they stand, into one report with the totals summed. Its time is
// wallSeconds when given (suites that ran at once: the run's own time, not their sum), else
// the suites' times summed. Returns false with the reason when a report is not well-formed XML
// or holds no suite.
bool CombineReports(const QList<QByteArray> &reports, QByteArray &combined, QString &error,
                    const QString &name = QStringLiteral("kxpz-run"), double wallSeconds = -1);

// Writes a report to path (Record::WriteReport): a file is replaced whole or not at all (a
// reader never sees half of one), a FIFO or a device is written through.
bool WriteReportFile(const QString &path, const QByteArray &xml, QString &error);

} // namespace JUnit
