#include "ParentDeath.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void DieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal comes only for a parent that ends after the prctl: one gone before it
    // has left this process to another (init, or a subreaper).
    if (::getppid() != parent)
        ::raise(SIGKILL);
}
