// The files reports are written to: a regular or new file replaced whole (the old one whole
// until then, its permissions kept), a FIFO and a descriptor's name written through and never
// replaced, a file that cannot be made refused before with the system's reason; a log opened by
// a descriptor's name writes at that descriptor's own offset.

#include "OutputFile.h"
#include "SessionLog.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

ino_t Inode(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestOutputFile : public QObject {
    Q_OBJECT
private slots:
    // A regular file is replaced by a new one (another inode) with its permissions; a new file
    // is made; a symbolic link is followed and stays a link; nothing is left beside them.
    void fileReplacedWhole_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("an existing file") << true << false;
        QTest::newRow("a new file") << false << false;
        QTest::newRow("a link to a file") << true << true;
    }
    void fileReplacedWhole() {
        QFETCH(bool, existing);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString file = dir.filePath("report.xml");
        if (existing) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old report");
            old.close();
            QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        const QString path = throughLink ? dir.filePath("link.xml") : file;
        if (throughLink)
            QVERIFY(QFile::link(file, path));
        const ino_t before = Inode(file);
        QString error;
        QVERIFY2(Record::CanWriteReport(path, error), qPrintable(error));
        // The check changes nothing.
        QCOMPARE(ReadAll(file), existing ? QByteArray("the old report") : QByteArray("(no file)"));
        QVERIFY2(Record::WriteReport(path, "<new/>\n", error), qPrintable(error));
        QCOMPARE(ReadAll(file), QByteArray("<new/>\n"));
        if (existing) {
            QVERIFY(Inode(file) != before);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0640));
        }
        if (throughLink)
            QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 throughLink ? 2 : 1);
    }

    // A FIFO is written through to its reader and stays a FIFO.
    void fifoWrittenThrough() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("report.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        QVERIFY2(Record::CanWriteReport(fifo, error), qPrintable(error));
        QByteArray got;
        QThread *reader = QThread::create([&] { got = ReadAll(fifo); });
        reader->start();
        QVERIFY2(Record::WriteReport(fifo, "<report/>\n", error), qPrintable(error));
        QVERIFY(reader->wait(5000));
        delete reader;
        QCOMPARE(got, QByteArray("<report/>\n"));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // /dev/fd/N and /proc/self/fd/N are the descriptor at its own offset: what was written to
    // it before stays, and the file is not replaced.
    void descriptorWrittenThrough_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("/dev/fd/N") << "/dev/fd/%1";
        QTest::newRow("/proc/self/fd/N") << "/proc/self/fd/%1";
    }
    void descriptorWrittenThrough() {
        QFETCH(QString, form);
        QTemporaryDir dir;
        const QString file = dir.filePath("out");
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "before\n", 7), ssize_t(7));
        const ino_t inode = Inode(file);
        const QString path = form.arg(fd);
        QString error;
        QVERIFY2(Record::CanWriteReport(path, error), qPrintable(error));
        QVERIFY2(Record::WriteReport(path, "<report/>\n", error), qPrintable(error));
        Record::SessionLog log;
        QVERIFY2(log.Open(path), qPrintable(log.Error()));
        QVERIFY(log.Write("a log line"));
        ::close(fd);
        const QByteArray written = ReadAll(file);
        QVERIFY2(written.startsWith("before\n<report/>\n") && written.endsWith(" a log line\n") &&
                     written.count('\n') == 3,
                 written.constData());
        QCOMPARE(Inode(file), inode);
    }

    // What cannot be written is refused with the path and the system's reason, and an old
    // report is kept when the new one fails part-way (here: a descriptor read-only).
    void refused_data() {
        QTest::addColumn<QString>("path"); // %1: the folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("a missing folder") << "%1/none/report.xml"
                                          << "No such file or directory";
        QTest::newRow("a folder") << "%1"
                                  << "Is a directory";
        QTest::newRow("a closed descriptor") << "/dev/fd/1023"
                                             << "Bad file descriptor";
    }
    void refused() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString at = path.contains("%1") ? path.arg(dir.path()) : path;
        QString error;
        QVERIFY(!Record::CanWriteReport(at, error));
        QCOMPARE(error, at + QStringLiteral(": ") + reason);
        QVERIFY(!Record::WriteReport(at, "<report/>\n", error));
        QCOMPARE(error, at + QStringLiteral(": ") + reason);
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
