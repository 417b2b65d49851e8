// What a new operator meets: the command list keeps its chosen row, a line break inside the
// data does not split a traffic line, and a device that cannot be opened is named with the
// reason and, when access is refused, the group that gives it.

#include "ConsoleBench.h"
#include "WidgetText.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTextDocument>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
enum Action { Click, CtrlClick, CtrlSpace, Space, Down, ClickBelow, CtrlClickBelow };
} // namespace
Q_DECLARE_METATYPE(Action)

class TestUsability : public QObject {
    Q_OBJECT
private slots:
    // A row chosen by a click, then a second action: the row that stays chosen, what the
    // message line shows, and what Send Command puts on the line.
    void singleSelection_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("row");      // the row of the second action
        QTest::addColumn<int>("selected"); // the row chosen afterwards
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray read = QByteArray::fromHex("02310332");
        QTest::newRow("Ctrl+click on the chosen row")
            << CtrlClick << 1 << 1 << "Command : Read" << read;
        QTest::newRow("Ctrl+click on another row")
            << CtrlClick << 4 << 4 << "Command : Reset" << QByteArray::fromHex("023C033F");
        QTest::newRow("click on the chosen row") << Click << 1 << 1 << "Command : Read" << read;
        QTest::newRow("Ctrl+Space") << CtrlSpace << 1 << 1 << "Command : Read" << read;
        QTest::newRow("Space") << Space << 1 << 1 << "Command : Read" << read;
        QTest::newRow("Down") << Down << 1 << 2 << "Command : Write (first/second/third)"
                              << QByteArray::fromHex("0233") +
                                     "First data\x1fSecond data\x1f"
                                     "Third data" +
                                     QByteArray::fromHex("0329");
        QTest::newRow("click below the last row")
            << ClickBelow << 18 << 1 << "Command : Read" << read;
        QTest::newRow("Ctrl+click below the last row")
            << CtrlClickBelow << 18 << 1 << "Command : Read" << read;
        QTest::newRow("Ctrl+click on a heading")
            << CtrlClick << 0 << 0 << "Command : Read" << QByteArray();
    }
    void singleSelection() {
        QFETCH(Action, action);
        QFETCH(int, row);
        QFETCH(int, selected);
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        QListWidget *list = w.lisCommands;
        QCOMPARE(list->selectedItems().size(), 0); // none chosen at start-up
        bench.clickRow(1);
        QCOMPARE(list->selectedItems().size(), 1);
        list->scrollToItem(list->item(row));
        QPoint at = list->visualItemRect(list->item(row)).center();
        if (action == ClickBelow || action == CtrlClickBelow) {
            list->scrollToBottom();
            at = QPoint(at.x(), list->visualItemRect(list->item(row)).bottom() + 1);
            QVERIFY2(!list->indexAt(at).isValid() && at.y() < list->viewport()->height(),
                     "no empty strip below the last row");
        }
        switch (action) {
        case Click:
        case ClickBelow:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            break;
        case CtrlClick:
        case CtrlClickBelow:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
            break;
        case CtrlSpace:
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
            break;
        case Space:
            QTest::keyClick(list, Qt::Key_Space);
            break;
        case Down:
            QTest::keyClick(list, Qt::Key_Down);
            break;
        }
        const QList<QListWidgetItem *> chosen = list->selectedItems();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(list->row(chosen.first()), selected);
        QTEST(w.labMessage->text(), "message");
        bench.takeWire();
        w.cmdSendCommand->click();
        QTEST(bench.takeWire(), "wire");
        QVERIFY(bench.seam.boxes.isEmpty());
    }

    // One traffic line is one line of the monitor, whatever bytes it holds; the rendering
    // itself is unchanged, and a raw line keeps its line breaks.
    void lineBreaksInsideData_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");
        QTest::newRow("lone LF") << true << QByteArray("RD:")
                                 << QByteArray("\x02"
                                               "A\nB\x03")
                                 << QStringLiteral("RD:\x02"
                                                   "A\u240AB\x03")
                                 << 1;
        QTest::newRow("lone CR") << true << QByteArray("RD:") << QByteArray("A\rB")
                                 << QStringLiteral("RD:A\x01"
                                                   "B")
                                 << 1;
        QTest::newRow("CR LF") << true << QByteArray("RD:") << QByteArray("A\r\nB")
                               << QStringLiteral("RD:A\x01\u240A"
                                                 "B")
                               << 1;
        QTest::newRow("LF CR") << true << QByteArray("RD:") << QByteArray("A\n\rB")
                               << QStringLiteral("RD:A\u240A\x01"
                                                 "B")
                               << 1;
        QTest::newRow("LF LF at the end") << true << QByteArray("RD:") << QByteArray("A\n\n")
                                          << QStringLiteral("RD:A\u240A\u240A") << 1;
        QTest::newRow("sent LF") << true << QByteArray("SD:") << QByteArray("\n")
                                 << QStringLiteral("SD:\u240A") << 1;
        QTest::newRow("hex view") << false << QByteArray("RD:") << QByteArray("A\r\n")
                                  << QStringLiteral("RD:41 0D 0A") << 1;
        QTest::newRow("raw line") << true << QByteArray() << QByteArray("a\r\nb")
                                  << QStringLiteral("a\nb") << 2;
    }
    void lineBreaksInsideData() {
        QFETCH(bool, ascii);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, source);
        QFETCH(int, lines);
        ConsoleBench bench;
        frmMain &w = bench.w();
        (ascii ? w.optASCII : w.optHEX)->setChecked(true);
        const QString before = bench.monitor();
        const int blocks = w.txtMonitor->document()->blockCount();
        w.ShowMonitor(source, mode);
        QCOMPARE(w.txtMonitor->document()->blockCount(), blocks + lines);
        QTEST(bench.monitor().mid(before.size() + 1), "shown");
        QCOMPARE(bench.monitor().left(before.size() + 1), before + QLatin1Char('\n'));
    }

    // A device the user may not open: the box and the message line name it, the reason, and
    // the group to join when its membership gives access; otherwise its permissions. Run as
    // root, the test takes the identity of "nobody" for the open.
    void refusedDeviceNamesItsGroup_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("groupName"); // the device's group, given by the test
        QTest::addColumn<bool>("hint");         // a group to join is named
        QTest::newRow("group may read and write") << 0660 << "dialout" << true;
        QTest::newRow("mode 000") << 0 << "dialout" << false;
        QTest::newRow("root's group") << 0660 << "root" << false;
    }
    void refusedDeviceNamesItsGroup() {
        QFETCH(int, mode);
        QFETCH(QString, groupName);
        QFETCH(bool, hint);
        ConsoleBench bench;
        frmMain &w = bench.w();
        const QString device = bench.pty.slavePath();
        const QByteArray path = QFile::encodeName(device);
        struct stat info {};
        QCOMPARE(::stat(path.constData(), &info), 0);
        const uid_t self = ::geteuid();
        const struct group *given = ::getgrnam(groupName.toLocal8Bit().constData());
        QVERIFY(given);
        // Giving a device to a group is root's; a user keeps the group the system gave it.
        if (self == 0)
            QCOMPARE(::chown(path.constData(), uid_t(-1), given->gr_gid), 0);
        else if (given->gr_gid != info.st_gid)
            QSKIP("only root can give the device to another group");
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        const auto restore = qScopeGuard([&] {
            ::chmod(path.constData(), info.st_mode);
            if (self == 0 && ::chown(path.constData(), uid_t(-1), info.st_gid) != 0)
                qWarning("the device's group could not be given back");
        });
        // As nobody, in no group of the device's (the effective group too).
        if (self == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            QCOMPARE(::setegid(nobody->pw_gid), 0);
            QCOMPARE(::seteuid(nobody->pw_uid), 0);
        }
        w.menCommNo.at(0)->trigger();
        if (self == 0) {
            QCOMPARE(::seteuid(0), 0);
            QCOMPARE(::setegid(0), 0);
        }
        QVERIFY(!w.MSComm1.PortOpen());

        struct stat now {};
        QCOMPARE(::stat(path.constData(), &now), 0);
        const group *owner = ::getgrgid(now.st_gid);
        const passwd *holder = ::getpwuid(now.st_uid);
        QVERIFY(owner && holder);
        QCOMPARE(bench.seam.boxes.size(), 1);
        const RecordedBox box = bench.seam.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.icon, Seam::Icon::Stop);
        const QString opener = self == 0 ? QStringLiteral("nobody")
                                         : QString::fromLocal8Bit(::getpwuid(self)->pw_name);
        const QString expected =
            hint ? QStringLiteral("%1: Permission denied. The device belongs to the group %2: "
                                  "opening it needs membership of that group (sudo adduser %3 "
                                  "%2, then log in again)")
                       .arg(device, QString::fromLocal8Bit(owner->gr_name), opener)
                 : QStringLiteral("%1: Permission denied. The device's permissions are %2 "
                                  "(owner %3, group %4): membership of no group gives read and "
                                  "write access to it")
                       .arg(device,
                            mode == 0 ? QStringLiteral("c---------") : QStringLiteral("crw-rw----"),
                            QString::fromLocal8Bit(holder->pw_name),
                            QString::fromLocal8Bit(owner->gr_name));
        QCOMPARE(box.prompt, expected);
        QCOMPARE(w.labMessage->text(), QStringLiteral("Comm port setting error : ") + box.prompt);
        QCOMPARE(w.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
    }

    // Any other failure to open names the device too, without a group.
    void missingDeviceIsNamed() {
        RecordingSeam seam;
        frmMain w(QMap<qint16, QString>{{2, QStringLiteral("/nonexistent/ttyKX")}});
        w.menCommNo.at(1)->trigger();
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes.first().prompt,
                 QStringLiteral("/nonexistent/ttyKX: No such file or directory"));
        QCOMPARE(w.labMessage->text(),
                 QStringLiteral("Comm port setting error : /nonexistent/ttyKX: No such file or "
                                "directory"));
    }
};

QTEST_MAIN(TestUsability)
#include "tst_usability.moc"
