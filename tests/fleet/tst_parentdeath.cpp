// A unit's kxpz-run dies with the run that started it: when that run ends, and also when it
// ended already before the child tied itself to it.

#include "ParentDeath.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything the grandchild said on the pipe until it closed (the grandchild ended), or until
// timeoutMs passed ("timeout" is appended then).
QByteArray ReadToEnd(int fd, int timeoutMs) {
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return said;
        said.append(buffer, n);
    }
    return said + "timeout";
}

} // namespace

class TestParentDeath : public QObject {
    Q_OBJECT
private slots:
    // The middle process stands for the run over many units, its child for a unit's kxpz-run.
    void childDiesWithItsParent_data() {
        QTest::addColumn<bool>("goneFirst");
        QTest::newRow("the parent ends later") << false;
        QTest::newRow("the parent ended before the tie") << true;
    }
    void childDiesWithItsParent() {
        QFETCH(bool, goneFirst);
        int said[2], go[2];
        QVERIFY(::pipe(said) == 0 && ::pipe(go) == 0);
        const pid_t middle = ::fork();
        QVERIFY(middle >= 0);
        if (middle == 0) {
            ::close(said[0]);
            ::close(go[1]);
            const pid_t self = ::getpid();
            if (::fork() == 0) {
                if (goneFirst)
                    while (::getppid() == self)
                        ::usleep(1000);
                DieWithParent(self);
                [[maybe_unused]] ssize_t n = ::write(said[1], "tied ", 5);
                ::sleep(goneFirst ? 0 : 10);
                n = ::write(said[1], "alive", 5);
                ::_exit(0);
            }
            if (goneFirst)
                ::_exit(0);
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(go[0], &byte, 1); // until the test ends it
            ::_exit(0);
        }
        ::close(said[1]);
        ::close(go[0]);
        if (!goneFirst) {
            char buffer[5];
            QCOMPARE(::read(said[0], buffer, 5), ssize_t(5));
            QCOMPARE(QByteArray(buffer, 5), QByteArray("tied "));
            QCOMPARE(::kill(middle, SIGKILL), 0); // our own child, not yet waited for
        }
        int status = 0;
        QCOMPARE(::waitpid(middle, &status, 0), middle);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ReadToEnd(said[0], 5000), QByteArray());
        QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()).constData());
        ::close(said[0]);
        ::close(go[1]);
    }
};

QTEST_GUILESS_MAIN(TestParentDeath)
#include "tst_parentdeath.moc"
