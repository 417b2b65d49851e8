#pragma once
// Signals to a child process that a test started. QProcess::processId() is 0 once the child
// has ended, and kill(0, sig) would signal the test's whole process group (ctest and every
// suite started with it): the signal goes only to a child that is still running, never to
// pid 0 or 1 or the test itself, and to a group only when it is the child's own.

#include <QProcess>

#include <csignal>
#include <unistd.h>

// Sends sig to the child (group: to the process group it leads, as after setsid()). False, and
// nothing sent, when the child is not running or the group is not its own.
inline bool SignalChild(const QProcess &child, int sig, bool group = false) {
    if (child.state() != QProcess::Running)
        return false;
    const pid_t pid = pid_t(child.processId());
    if (pid <= 1 || pid == ::getpid())
        return false;
    if (!group)
        return ::kill(pid, sig) == 0;
    if (::getpgid(pid) != pid || pid == ::getpgrp())
        return false;
    return ::kill(-pid, sig) == 0;
}
