#include "PacedLine.h"

#include "BenchUtil.h"
#include "DescriptorWriter.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace bench {

void sleepUntilUs(double atUs) {
    const double t = atUs;
    timespec ts{time_t(t / 1e6), long(std::fmod(t, 1e6) * 1e3)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

double sendPaced(int fd, const QByteArray &bytes, int baud, double startUs) {
    const double charUs = 10.0 * 1e6 / baud;
    const double start = startUs > 0 ? startUs : nowUs();
    double last = start;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        sleepUntilUs(start + double(i) * charUs);
        WriteAll(fd, bytes.constData() + i, qsizetype(1));
        last = nowUs();
    }
    return last;
}

int readByte(int fd, int timeoutMs, double *atUs) {
    const double end = nowUs() + timeoutMs * 1e3;
    for (;;) {
        const int left = int((end - nowUs()) / 1e3) + 1;
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (atUs)
                *atUs = nowUs();
            return c;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
    }
}

void drain(int fd) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || ::read(fd, buf, sizeof buf) <= 0)
            return;
    }
}

} // namespace bench
