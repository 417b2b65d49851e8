#pragma once
// What /proc tells a test of the processes it started and of theirs.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// The processes whose parent is pid (its main thread's children).
inline QList<pid_t> ChildrenOf(pid_t pid) {
    QList<pid_t> children;
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray &word : list.readAll().simplified().split(' '))
            if (!word.isEmpty())
                children << pid_t(word.toInt());
    return children;
}

// Gone, or a zombie that holds nothing any more.
inline bool Gone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

// What a process's descriptor is: a path, or "pipe:[N]".
inline QByteArray LinkOf(pid_t pid, int fd) {
    char target[256];
    const ssize_t n = ::readlink(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd).toLatin1(),
                                 target, sizeof target);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

// Its words, as ps shows them.
inline QList<QByteArray> WordsOf(pid_t pid) {
    QFile words(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return words.open(QIODevice::ReadOnly) ? words.readAll().split('\0') : QList<QByteArray>();
}

// Its name (comm), as it set it.
inline QByteArray CommandName(pid_t pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}
