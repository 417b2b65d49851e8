// What the tap keeps of its violations for the end of the run: every one counted by its rule,
// the first texts of each rule listed, the rest as one "and N more" line per rule.

#include "TapViolations.h"

#include <QtTest>

class TestTapViolations : public QObject {
    Q_OBJECT
private slots:
    void endLines_data() {
        QTest::addColumn<QByteArrayList>("rules"); // one violation each, in order
        QTest::addColumn<QByteArrayList>("lines"); // "rule: text" at the end
        QTest::addColumn<QByteArray>("counts");
        QTest::newRow("none") << QByteArrayList{} << QByteArrayList{} << QByteArray();
        QTest::newRow("two rules, grouped in the order first broken")
            << QByteArrayList{"unanswered", "block-check", "unanswered"}
            << QByteArrayList{"unanswered: unanswered 1", "unanswered: unanswered 3",
                              "block-check: block-check 2"}
            << QByteArray("unanswered 2, block-check 1");
        QByteArrayList many(TapViolations::Kept + 1, "block-check");
        many.insert(50, "no-answer");
        QByteArrayList manyLines;
        for (int i = 1; i <= TapViolations::Kept + 2; ++i)
            if (i != 51 && manyLines.size() < TapViolations::Kept)
                manyLines << "block-check: block-check " + QByteArray::number(i);
        manyLines << "block-check: and 1 more block-check violation"
                  << "no-answer: no-answer 51";
        QTest::newRow("one more than kept")
            << many << manyLines << QByteArray("block-check 101, no-answer 1");
    }
    void endLines() {
        QFETCH(QByteArrayList, rules);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, counts);
        TapViolations v;
        for (int i = 0; i < rules.size(); ++i)
            v.Add(rules[i], rules[i] + ' ' + QByteArray::number(i + 1));
        QByteArrayList got;
        for (const auto &[rule, text] : v.EndLines())
            got << rule + ": " + text;
        QCOMPARE(got, lines);
        QCOMPARE(v.CountsText(), counts);
        QCOMPARE(v.Total(), qint64(rules.size()));
        QCOMPARE(v.IsEmpty(), rules.isEmpty());
    }

    // However many there are, each rule holds no more texts than it lists.
    void bounded() {
        TapViolations v;
        for (int i = 0; i < 1000000; ++i)
            v.Add(i % 3 ? "block-check" : "unanswered", QByteArray(200, 'x'));
        QCOMPARE(v.Rules().size(), 2);
        for (const TapViolations::Rule &rule : v.Rules())
            QCOMPARE(rule.first.size(), TapViolations::Kept);
        const auto lines = v.EndLines();
        QCOMPARE(lines.size(), 2 * TapViolations::Kept + 2);
        QCOMPARE(lines[TapViolations::Kept].second,
                 QByteArray("and 333234 more unanswered violations"));
        QCOMPARE(lines.last().second, QByteArray("and 666566 more block-check violations"));
        QCOMPARE(v.Total(), 1000000);
    }
};

QTEST_GUILESS_MAIN(TestTapViolations)
#include "tst_tapviolations.moc"
