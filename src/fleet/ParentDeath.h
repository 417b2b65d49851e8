#pragma once
// The tie between a unit's kxpz-run and the run over many units that started it.

#include <sys/types.h>

// Called in a new child before it runs anything: the kernel kills this process (SIGKILL) when
// the process parent ends, and a parent that ended already, before the tie was made, ends it
// here. A unit whose run is gone has no one to show its lines or take its verdict, and must
// not hold its device a moment longer; what it wrote to the log stays there. Safe between
// fork and exec: system calls only.
void DieWithParent(pid_t parent);

// The rest of a unit's start in its new process, the same whether it is executed or forked by
// the starter: a process group of its own, tied to parent (DieWithParent), the signal pending
// (when not 0) raised so that it stays pending under the mask held until the unit's handlers
// take it, standard input /dev/null, standard output and errors onto outFd and errFd. False,
// errno saying why, when the descriptors could not be put in place. System calls only.
bool BecomeUnit(pid_t parent, int pending, int outFd, int errFd);
