#include "DescriptorWriter.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

qsizetype WriteAll(int fd, const char *data, qsizetype size, int stallMs,
                   const std::function<bool()> &carryOn) {
    qsizetype done = 0;
    QDeadlineTimer stalled(stallMs);
    while (done < size) {
        if (carryOn && !carryOn())
            break;
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            stalled.setRemainingTime(stallMs);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break; // a lasting error: retrying would not help
        const qint64 left = stalled.remainingTime();
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, int(carryOn ? qMin<qint64>(left, 5) : left)) > 0 &&
            !(p.revents & POLLOUT))
            break; // hung up or in error: no room will come
    }
    return done;
}
