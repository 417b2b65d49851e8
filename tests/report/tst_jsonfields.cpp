#include "JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

// The jsonl writer against QJsonDocument: the same members in, the same bytes out.
class TestJsonFields : public QObject {
    Q_OBJECT
private slots:
    // Every character of the Basic Multilingual Plane (the surrogates among them, alone), a
    // pair that makes one character beyond it, and every byte read as Latin-1.
    void stringsAreQtsBytes() {
        QString all;
        for (int c = 0; c <= 0xFFFF; ++c)
            all += QChar(char16_t(c));
        all += QString::fromUcs4(U"\U0001F600 \U00010000\U0010FFFF");
        all += QChar(char16_t(0xD800)); // a high surrogate at the very end
        QByteArray bytes;
        for (int c = 0; c < 256; ++c)
            bytes += char(c);
        JsonFields fields;
        fields.insert(QStringLiteral("all"), all);
        fields.insert(QStringLiteral("bytes"), QLatin1String(bytes));
        QJsonObject qt;
        qt.insert(QStringLiteral("all"), all);
        qt.insert(QStringLiteral("bytes"), QString::fromLatin1(bytes));
        QCOMPARE(fields.toJson(), QJsonDocument(qt).toJson(QJsonDocument::Compact));
    }

    void numbersAreQtsBytes_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("milliseconds") << 122.52;
        QTest::newRow("a whole number") << 122.0;
        QTest::newRow("a tenth") << 0.1;
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("large") << 1e16;
        QTest::newRow("2^53") << 9007199254740992.0;
        QTest::newRow("small") << 1.5e-7;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity();
    }
    void numbersAreQtsBytes() {
        QFETCH(double, value);
        JsonFields fields;
        fields.insert(QStringLiteral("d"), value);
        fields.insert(QStringLiteral("i"), int(std::isfinite(value) ? -7 : 0));
        fields.insert(QStringLiteral("l"), std::numeric_limits<qint64>::min());
        QJsonObject qt;
        qt.insert(QStringLiteral("d"), value);
        qt.insert(QStringLiteral("i"), int(std::isfinite(value) ? -7 : 0));
        qt.insert(QStringLiteral("l"), std::numeric_limits<qint64>::min());
        QCOMPARE(fields.toJson(), QJsonDocument(qt).toJson(QJsonDocument::Compact));
    }

    // Keys in their order whatever the order of insertion, a key inserted again keeps its last
    // value, nested objects and arrays of strings, an empty object and an empty array.
    void objectsAreQtsBytes() {
        const QStringList lines = {QStringLiteral("Card \"first\""),
                                   QStringLiteral("Card\tsecond")};
        JsonFields frame;
        QJsonObject qtFrame;
        frame.insert(QStringLiteral("data"), lines);
        qtFrame.insert(QStringLiteral("data"), QJsonArray::fromStringList(lines));
        JsonFields fields;
        QJsonObject qt;
        fields.insert(QStringLiteral("frame"), frame);
        qt.insert(QStringLiteral("frame"), qtFrame);
        fields.insert(QStringLiteral("received"), QStringList());
        qt.insert(QStringLiteral("received"), QJsonArray());
        fields.insert(QStringLiteral("empty"), JsonFields());
        qt.insert(QStringLiteral("empty"), QJsonObject());
        // The same scalar members into both, in an order that is not the keys' own.
        const auto both = [&](const QString &key, const auto &value) {
            fields.insert(key, value);
            qt.insert(key, value);
        };
        both(QStringLiteral("time"), QStringLiteral("2026-12-24T22:14:47.472+00:00"));
        both(QStringLiteral("step"), 3);
        both(QStringLiteral("event"), QStringLiteral("traffic"));
        both(QStringLiteral("step"), 4);
        both(QStringLiteral("met"), true);
        both(QStringLiteral("Zulu"), 1);
        both(QStringLiteral("bccOk"), false);
        QCOMPARE(fields.toJson(), QJsonDocument(qt).toJson(QJsonDocument::Compact));
        QCOMPARE(fields.toObject(), qt);
        QCOMPARE(JsonFields().toJson(), QByteArray("{}"));
    }
};

QTEST_GUILESS_MAIN(TestJsonFields)
#include "tst_jsonfields.moc"
