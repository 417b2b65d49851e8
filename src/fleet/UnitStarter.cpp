#include "UnitStarter.h"

#include "ParentDeath.h"
#include "RunSignals.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace UnitStarter {

namespace {

// The run's end of the line to the starter, and the starter; -1 when none serves.
int line = -1;
pid_t starter = -1;

// A request: this header, the run's two pipe ends beside it (SCM_RIGHTS), then `size` bytes:
// the signal mask, then argv's words, each ended by a NUL. The answer: the unit's pid, or
// -errno of the fork that failed.
struct Header {
    quint32 size;
    qint32 pending;
    quint32 words;
};

// A unit's words are far less: an exec would take no more than the system's ARG_MAX.
constexpr quint32 MaxRequest = 64 * 1024 * 1024;

// Every byte of size, however the calls (send or recv) split them; false at the line's end.
template <typename Call> bool whole(Call call, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = call(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool sendAll(int fd, const char *data, size_t size) {
    return whole([&](size_t at, size_t left) { return ::send(fd, data + at, left, MSG_NOSIGNAL); },
                 size);
}

bool receiveAll(int fd, char *data, size_t size) {
    return whole([&](size_t at, size_t left) { return ::recv(fd, data + at, left, 0); }, size);
}

// A header's message: the header in io, room for the two descriptors in control.
constexpr size_t ControlSize = CMSG_SPACE(2 * sizeof(int));
msghdr messageOf(iovec &io, char (&control)[ControlSize]) {
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    return message;
}

// The header and the descriptors that came with it; false at the run's end (or a broken line).
bool receiveHeader(int fd, Header &header, int fds[2]) {
    char control[ControlSize];
    iovec io{&header, sizeof header};
    msghdr message = messageOf(io, control);
    ssize_t n;
    while ((n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return false;
    const cmsghdr *c = CMSG_FIRSTHDR(&message);
    if (!c || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(2 * sizeof(int)))
        return false;
    std::memcpy(fds, CMSG_DATA(c), 2 * sizeof(int));
    return receiveAll(fd, reinterpret_cast<char *>(&header) + n, sizeof header - size_t(n));
}

// In the unit's new process: until the middle process has ended and the run has taken it in.
// The run is the subreaper of its descendants, so it takes it at once; should it be gone, the
// unit is another's child and DieWithParent ends it.
void awaitAdoption(pid_t middle) {
    while (::getppid() == middle) {
        const timespec pause{0, 50000};
        ::nanosleep(&pause, nullptr);
    }
}

// What ps shows of a unit's process: its own words, in the place of the run's (cut to their
// length: the port and the unit's label come first).
void showWords(int argc, char **argv, const std::vector<char *> &words) {
    if (argc < 1)
        return;
    char *at = argv[0];
    char *const end = argv[argc - 1] + std::strlen(argv[argc - 1]);
    for (const char *word : words)
        for (const char *c = word; at < end; ++c) {
            *at++ = *c;
            if (!*c)
                break;
        }
    while (at <= end)
        *at++ = '\0';
}

// The starter's life: one unit's process for each request, until the run closes the line.
// Returns only in a unit's process, with argc and argv the unit's.
void serve(int fd, pid_t run, const char *name, int &argc, char **&argv) {
    for (;;) {
        Header header{};
        int fds[2] = {-1, -1};
        if (!receiveHeader(fd, header, fds))
            ::_exit(0);
        // Only the run writes here; a request it could not have written ends the starter.
        if (header.size < sizeof(sigset_t) || header.size > MaxRequest || header.words < 1)
            ::_exit(0);
        // Kept by the unit's process as its argv, for ever; freed here once it is made.
        char *body = new char[header.size + 1];
        if (!receiveAll(fd, body, header.size))
            ::_exit(0);
        body[header.size] = '\0';
        int answer = 0;
        int adopted[2];
        if (::pipe2(adopted, O_CLOEXEC) != 0) {
            answer = -errno;
        } else if (const pid_t middle = ::fork(); middle == 0) {
            const pid_t self = ::getpid();
            const pid_t unit = ::fork();
            if (unit == 0) {
                ::close(adopted[0]);
                ::close(adopted[1]);
                ::close(fd);
                awaitAdoption(self);
                ::prctl(PR_SET_NAME, name);
                // What an exec would have left: the signals that the run catches at their
                // default (the starter ignores them), the run's mask, then the unit's start.
                RunSignals::Release(false);
                sigset_t mask;
                std::memcpy(&mask, body, sizeof mask);
                ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
                if (!BecomeUnit(run, header.pending, fds[0], fds[1]))
                    ::_exit(127);
                ::close(fds[0]);
                ::close(fds[1]);
                // The unit's argv for the rest of its life, never destroyed (main's argv
                // outlives every static), and held here from its start.
                static char *const words = body;
                static auto *const list = new std::vector<char *>;
                for (char *w = words + sizeof mask;
                     list->size() < header.words && w < words + header.size;
                     w += std::strlen(w) + 1)
                    list->push_back(w);
                showWords(argc, argv, *list);
                argc = int(list->size());
                list->push_back(nullptr);
                argv = list->data();
                return;
            }
            const int told = unit > 0 ? int(unit) : -errno;
            (void)!::write(adopted[1], &told, sizeof told);
            ::_exit(0);
        } else if (middle < 0) {
            answer = -errno;
            ::close(adopted[0]);
            ::close(adopted[1]);
        } else {
            ::close(adopted[1]);
            if (::read(adopted[0], &answer, sizeof answer) != ssize_t(sizeof answer))
                answer = -ECHILD;
            ::close(adopted[0]);
            // Once the middle process is waited for, its child is the run's.
            while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        delete[] body;
        ::close(fds[0]);
        ::close(fds[1]);
        if (!sendAll(fd, reinterpret_cast<const char *>(&answer), sizeof answer))
            ::_exit(0);
    }
}

} // namespace

bool AsksForUnits(int argc, char **argv) {
    int ports = 0;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (!std::strcmp(word, "--"))
            break;
        if (!std::strcmp(word, "--units") || !std::strncmp(word, "--units=", 8))
            return true;
        if (!std::strcmp(word, "--port") || !std::strncmp(word, "--port=", 7))
            ++ports;
    }
    return ports > 1;
}

bool Prepare(int &argc, char **&argv) {
    if (!AsksForUnits(argc, argv))
        return false;
    // The units' processes become the run's children when their middle process ends. Set
    // before the starter is made, so that every process forked below it knows of it.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0)
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const pid_t run = ::getpid();
    const pid_t made = ::fork();
    if (made < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (made > 0) {
        ::close(ends[1]);
        line = ends[0];
        starter = made;
        return false;
    }
    ::close(ends[0]);
    DieWithParent(run);
    // The starter holds none of the run's output (a reader waits for its end) and takes none of
    // the signals that the run forwards to its units: it ends when the run closes the line.
    RunSignals::Release(true);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        if (null > 2)
            ::close(null);
    }
    char name[16] = {};
    ::prctl(PR_GET_NAME, name);
    ::prctl(PR_SET_NAME, "kxpz-run-start");
    serve(ends[1], run, name, argc, argv);
    return true;
}

bool Serves() {
    return line >= 0;
}

pid_t Start(const std::vector<QByteArray> &argv, int outFd, int errFd, int pending, int &error) {
    error = 0;
    if (line < 0)
        return -1;
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    QByteArray body(reinterpret_cast<const char *>(&mask), sizeof mask);
    for (const QByteArray &word : argv)
        body += word + '\0';
    Header header{quint32(body.size()), qint32(pending), quint32(argv.size())};
    char control[ControlSize] = {};
    iovec io{&header, sizeof header};
    msghdr message = messageOf(io, control);
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {outFd, errFd};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t sent;
    while ((sent = ::sendmsg(line, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    qint32 answer = 0;
    if (sent < 0 ||
        !sendAll(line, reinterpret_cast<const char *>(&header) + sent,
                 sizeof header - size_t(sent)) ||
        !sendAll(line, body.constData(), size_t(body.size())) ||
        !receiveAll(line, reinterpret_cast<char *>(&answer), sizeof answer)) {
        Stop(); // gone: the units from here on are executed
        return -1;
    }
    if (answer < 0) {
        error = -answer;
        return -1;
    }
    return pid_t(answer);
}

void Stop() {
    if (line < 0)
        return;
    ::close(line);
    line = -1;
    while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
    }
    starter = -1;
}

} // namespace UnitStarter
