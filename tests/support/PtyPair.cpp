#include "PtyPair.h"

#include "DescriptorWriter.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    int m = -1, s = -1;
    if (openpty(&m, &s, name, nullptr, nullptr) != 0)
        return;
    termios tio{};
    tcgetattr(s, &tio);
    cfmakeraw(&tio);
    tcsetattr(s, TCSANOW, &tio);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    masterFd = m;
    slaveFd = s;
    path = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slaveFd >= 0)
        ::close(slaveFd);
}

void PtyPair::closeMaster() {
    if (masterFd >= 0)
        ::close(masterFd);
    masterFd = -1;
}

bool PtyPair::write(const QByteArray &bytes) {
    return masterFd >= 0 && WriteAll(masterFd, bytes) == bytes.size();
}

QByteArray PtyPair::read(int timeoutMs, int quietMs) {
    QByteArray out;
    if (masterFd < 0)
        return out;
    QElapsedTimer clock;
    clock.start();
    int wait = timeoutMs;
    for (;;) {
        pollfd p{masterFd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(masterFd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
        wait = quietMs;
    }
    return out;
}
