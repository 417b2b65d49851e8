// A log bounded in size: its parts FILE, FILE.1 to FILE.N, renamed at line boundaries, each
// whole lines only, and nothing renamed or removed that this session did not write.

#include "SessionLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime When =
    QDateTime::fromString(QStringLiteral("2026-12-22T10:40:08.120+01:00"), Qt::ISODateWithMs);

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of a file's lines, without their time stamps.
QList<QByteArray> Texts(const QByteArray &content) {
    QList<QByteArray> texts;
    for (const QByteArray &line : content.split('\n'))
        if (!line.isEmpty())
            texts << line.mid(line.indexOf(' ') + 1);
    return texts;
}

// "line 7" padded to a line of 100 bytes in all.
QByteArray Numbered(int n) {
    return QByteArray("line " + QByteArray::number(n)).leftJustified(100 - 31, '.');
}

} // namespace

class TestLogParts : public QObject {
    Q_OBJECT
private slots:
    // Lines of 100 bytes into parts of at most 1024: nine lines a part after its first line.
    void parts_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("kept"); // the older parts there at the end
        QTest::newRow("one part") << 5 << 9 << 1 << 0;
        QTest::newRow("the tenth line begins a part") << 5 << 10 << 2 << 1;
        QTest::newRow("four parts") << 5 << 30 << 4 << 3;
        QTest::newRow("the oldest go") << 2 << 60 << 7 << 2;
    }
    void parts() {
        QFETCH(int, keep);
        QFETCH(int, lines);
        QFETCH(int, parts);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.log");
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        QVERIFY2(log.SetParts(1024, keep, "Start t 1"), qPrintable(log.Error()));
        QVERIFY(log.Write(When, "Start t 1"));
        for (int n = 1; n <= lines; ++n)
            QVERIFY(log.Write(When, Numbered(n)));
        QCOMPARE(log.TakePartError(), QString());
        QVERIFY(!QFile::exists(path + '.' + QString::number(kept + 1)));
        // From the oldest part kept to FILE: each begins with its Start line, holds whole lines
        // of at most 1024 bytes, and takes up where the one before ended.
        QList<QByteArray> numbered;
        for (int j = kept; j >= 0; --j) {
            const QString file = j == 0 ? path : path + '.' + QString::number(j);
            const QByteArray content = ReadAll(file);
            QVERIFY2(content.size() <= 1024 && content.endsWith('\n'), qPrintable(file));
            QList<QByteArray> texts = Texts(content);
            const int part = parts - j;
            QCOMPARE(texts.takeFirst(), part == 1 ? QByteArray("Start t 1")
                                                  : "Start t 1, part " + QByteArray::number(part));
            numbered += texts;
        }
        QList<QByteArray> expected;
        for (int n = lines - int(numbered.size()) + 1; n <= lines; ++n)
            expected << Numbered(n);
        QCOMPARE(numbered, expected);
        QCOMPARE(numbered.size(), kept == parts - 1 ? lines : numbered.size());
    }

    // A line longer than the bound goes whole into a part of its own.
    void longLineWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.log");
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        QVERIFY(log.SetParts(1024, 5, "Start t 1"));
        QVERIFY(log.Write(When, "Start t 1"));
        const QByteArray wide(3000, 'x');
        QVERIFY(log.Write(When, wide));
        QVERIFY(log.Write(When, "after"));
        QCOMPARE(Texts(ReadAll(path + ".2")), (QList<QByteArray>{"Start t 1"}));
        QCOMPARE(Texts(ReadAll(path + ".1")), (QList<QByteArray>{"Start t 1, part 2", wide}));
        QCOMPARE(Texts(ReadAll(path)), (QList<QByteArray>{"Start t 1, part 3", "after"}));
    }

    // A part that is there before the session is not this session's: the log refuses parts.
    void partThereBefore() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.log");
        QFile other(path + ".3");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's\n");
        other.close();
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        QVERIFY(!log.SetParts(1024, 3, "Start t 1"));
        QCOMPARE(log.Error(), path + ".3 is there already, and only the parts of this run may "
                                     "be renamed or removed: move it away, or give another --log");
        QVERIFY(log.SetParts(1024, 2, "Start t 1")); // FILE.3 is none of two parts
    }

    // A file that comes meanwhile where a part would go stays as it is; the lines go on in the
    // part they were in, none lost, and the failure is said once.
    void foreignFileKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.log");
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        QVERIFY(log.SetParts(1024, 3, "Start t 1"));
        QVERIFY(log.Write(When, "Start t 1"));
        for (int n = 1; n <= 10; ++n)
            QVERIFY(log.Write(When, Numbered(n)));
        QVERIFY(QFile::exists(path + ".1"));
        QFile other(path + ".2");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's\n");
        other.close();
        for (int n = 11; n <= 30; ++n)
            QVERIFY(log.Write(When, Numbered(n)));
        QCOMPARE(log.TakePartError(), path + ".2: File exists"); // the file in the way
        QCOMPARE(log.TakePartError(), QString());
        QCOMPARE(ReadAll(path + ".2"), QByteArray("someone else's\n"));
        QList<QByteArray> texts = Texts(ReadAll(path));
        QCOMPARE(texts.takeFirst(), QByteArray("Start t 1, part 2"));
        QCOMPARE(texts.size(), 21);
        QCOMPARE(texts.first(), Numbered(10));
        QCOMPARE(texts.last(), Numbered(30));
    }

    // Only a regular file named by its path is renamed.
    void notAFile_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("a device") << "/dev/null";
        QTest::newRow("a descriptor") << "/dev/stderr";
    }
    void notAFile() {
        QFETCH(QString, path);
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        QVERIFY(!log.SetParts(1024, 5, "Start t 1"));
        QCOMPARE(log.Error(), path + ": not a regular file, which alone can be renamed into parts");
    }
};

QTEST_GUILESS_MAIN(TestLogParts)
#include "tst_logparts.moc"
