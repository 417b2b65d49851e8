// The JUnit writer on its own: names and outputs that XML cannot carry as they are, the
// classname, and joining the reports of several units into one.

#include "JUnitReport.h"

#include <QXmlStreamReader>
#include <QtTest>

namespace {

JUnit::Suite suite(const QString &name, int failures, int skipped) {
    JUnit::Suite s;
    s.name = name;
    s.seconds = 1.25;
    s.cases << JUnit::Case{"1. Read", {}, 0.087, JUnit::Case::Passed, {}, {}, "SD:02 31 03 32\n"};
    for (int i = 0; i < failures; ++i)
        s.cases << JUnit::Case{QStringLiteral("%1. expect A").arg(i + 2),
                               "kxpz.x",
                               0,
                               JUnit::Case::Failure,
                               "expectation",
                               "wanted A, got B",
                               {}};
    for (int i = 0; i < skipped; ++i)
        s.cases << JUnit::Case{QStringLiteral("%1. Read").arg(i + 2 + failures),
                               "kxpz.x",
                               0,
                               JUnit::Case::Skipped,
                               {},
                               "not run",
                               {}};
    return s;
}

// Every element's name and attributes, in document order, and the text of the elements; false
// when the XML is not well-formed.
struct Parsed {
    QList<QPair<QString, QXmlStreamAttributes>> elements;
    QStringList texts;
    QString error;
};
Parsed parse(const QByteArray &xml) {
    Parsed p;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            p.elements.append({reader.name().toString(), reader.attributes()});
        else if (reader.isCharacters() && !reader.isWhitespace())
            p.texts << reader.text().toString();
    }
    if (reader.hasError())
        p.error = reader.errorString();
    return p;
}

} // namespace

class TestJUnit : public QObject {
    Q_OBJECT
private slots:
    void className_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("classname");
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "kxpz._dev_ttyUSB0";
        QTest::newRow("label with a dot") << "bench.3"
                                          << "kxpz.bench_3";
        QTest::newRow("URL") << "tcp://[::1]:4001"
                             << "kxpz.tcp______1__4001";
        QTest::newRow("empty") << ""
                               << "kxpz.unit";
    }
    void className() {
        QFETCH(QString, unit);
        QFETCH(QString, classname);
        QCOMPARE(JUnit::ClassName(unit), classname);
    }

    // Control characters, a lone surrogate and markup in names and output: the report stays
    // well-formed and says what was there.
    void textXmlCannotCarry() {
        JUnit::Suite s = suite(QStringLiteral("unit<1>&"), 1, 0);
        s.cases[0].name = QStringLiteral("1. EEPROM Write: \"a\x01\x1b\"");
        s.cases[0].out = QStringLiteral("RD: \x02x\x03 ") + QChar(0xD800) + '\n';
        s.cases[1].message = QStringLiteral("wanted A carrying \"\x1f\", got ]]> &amp;");
        const QByteArray xml = JUnit::Report({s});
        const Parsed p = parse(xml);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error + "\n" + xml));
        QCOMPARE(p.elements.at(1).second.value("name").toString(), QStringLiteral("unit<1>&"));
        QCOMPARE(p.elements.at(2).second.value("name").toString(),
                 QStringLiteral("1. EEPROM Write: \"a\\x01\\x1B\""));
        // A case without a classname takes the suite's.
        QCOMPARE(p.elements.at(2).second.value("classname").toString(),
                 QStringLiteral("kxpz.unit_1__"));
        QVERIFY(p.texts.contains(QStringLiteral("RD: \\x02x\\x03 \\xD800\n")));
        QVERIFY(p.texts.contains(QStringLiteral("wanted A carrying \"\\x1F\", got ]]> &amp;")));
    }

    // The reports of two units joined: both suites as they stood, the totals summed.
    void combine() {
        const QByteArray first = JUnit::Report({suite("unit-1", 1, 0)});
        const QByteArray second = JUnit::Report({suite("unit-2", 2, 1), suite("unit-3", 0, 0)});
        QByteArray combined;
        QString error;
        QVERIFY2(JUnit::CombineReports({first, second}, combined, error, "production line 4"),
                 qPrintable(error));
        const Parsed p = parse(combined);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error + "\n" + combined));
        const QXmlStreamAttributes root = p.elements.first().second;
        QCOMPARE(p.elements.first().first, QStringLiteral("testsuites"));
        QCOMPARE(root.value("name").toString(), QStringLiteral("production line 4"));
        QCOMPARE(root.value("tests").toInt(), 2 + 4 + 1);
        QCOMPARE(root.value("failures").toInt(), 3);
        QCOMPARE(root.value("errors").toInt(), 0);
        QVERIFY(!root.hasAttribute("skipped")); // the suites have theirs; the schema has none here
        QCOMPARE(root.value("time").toString(), QStringLiteral("3.750"));
        QStringList suites;
        int cases = 0;
        for (const auto &[name, attributes] : p.elements) {
            if (name == QLatin1String("testsuite"))
                suites << attributes.value("name").toString();
            cases += name == QLatin1String("testcase");
        }
        QCOMPARE(suites, (QStringList{"unit-1", "unit-2", "unit-3"}));
        QCOMPARE(cases, 7);
        // A suite's own XML is taken over as it stands.
        const QByteArray alone = JUnit::Report({suite("unit-2", 2, 1)});
        const qsizetype from = alone.indexOf("<testsuite ");
        const QByteArray element = alone.mid(from, alone.indexOf("</testsuite>") + 12 - from);
        QVERIFY2(combined.contains(element), combined.constData());
    }

    void combineRefuses_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("error");
        QTest::newRow("not well-formed")
            << QByteArray("<testsuites><testsuite name=\"x\">") << "report 2: line 1: ";
        QTest::newRow("no suite") << QByteArray("<testsuites/>") << "report 2 holds no testsuite";
        QTest::newRow("empty") << QByteArray() << "report 2: ";
    }
    void combineRefuses() {
        QFETCH(QByteArray, second);
        QFETCH(QString, error);
        QByteArray combined;
        QString why;
        QVERIFY(!JUnit::CombineReports({JUnit::Report({suite("u", 0, 0)}), second}, combined, why));
        QVERIFY2(why.startsWith(error), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestJUnit)
#include "tst_junit.moc"
