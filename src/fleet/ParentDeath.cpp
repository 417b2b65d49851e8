#include "ParentDeath.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

void DieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal comes only for a parent that ends after the prctl: one gone before it
    // has left this process to another (init, or a subreaper).
    if (::getppid() != parent)
        ::raise(SIGKILL);
}

bool BecomeUnit(pid_t parent, int pending, int outFd, int errFd) {
    ::setpgid(0, 0);
    // A parent killed outright takes its children with it, at once.
    DieWithParent(parent);
    // The signal that already ends the run: blocked here (the mask of HoldEnding), it stays
    // pending until the child's handlers take it, before it opens its port.
    if (pending)
        ::raise(pending);
    // Onto 0, 1 and 2, which an exec keeps open.
    const auto onto = [](int from, int to) {
        return from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to);
    };
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return null >= 0 && onto(null, 0) >= 0 && onto(outFd, 1) >= 0 && onto(errFd, 2) >= 0;
}
