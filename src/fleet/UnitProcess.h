#pragma once
// A unit's kxpz-run as the run over many units starts and watches it: its standard output and
// errors through pipes, its end through a pidfd. Every unit's descriptors sit in one epoll set
// that the event loop watches through a single notifier, so a wake-up costs what is ready. As
// a QProcess each, every wake-up polled all three descriptors of every unit: at a hundred
// units and more that poll was three quarters of the parent's CPU.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

class UnitProcess : public QObject {
    Q_OBJECT
public:
    UnitProcess() = default;
    ~UnitProcess() override;
    UnitProcess(const UnitProcess &) = delete;
    UnitProcess &operator=(const UnitProcess &) = delete;

    // Starts program with arguments (forked by the starter when one serves, else executed),
    // standard input from /dev/null, in a process group of its own, tied to the life of parent
    // (DieWithParent), and the signal pending (when not 0) raised, to stay pending under the
    // mask held now.
    void start(const QString &program, const QStringList &arguments, pid_t parent, int pending);
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();
    pid_t processId() const { return pid; }

signals:
    void readyReadStandardOutput();
    void readyReadStandardError();
    // After every byte of its output and errors was taken in; crashed: ended by a signal.
    void finished(int exitCode, bool crashed);
    void failedToStart(const QString &why);

private:
    friend class UnitProcessHub;
    // Forks and executes argv[0]; what failed, or empty.
    QString execute(std::vector<QByteArray> &argv, int out, int err, pid_t parent, int pending);
    void ready(int fd);
    bool drain(int &fd, QByteArray &into); // whether anything came; closes the pipe at its end
    void reap();
    void forget(int &fd);

    pid_t pid = -1;
    int outFd = -1, errFd = -1, exitFd = -1;
    QByteArray out, err;
};
