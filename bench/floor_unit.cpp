// The floor of a process per unit: the least that one process can do for one unit's data
// frames, in C++ on the system calls alone, as the many-unit bench's reference. It waits in
// poll() for the line, gathers a frame until the line has been quiet for 80 ms (a timerfd),
// answers ACK, or NAK to a broken frame (XOR of every character after STX up to ETX), and
// writes the RD:/SD: lines as the other clients do. No event loop, no library, no log: what
// is left is the kernel's part (two wake-ups a frame and a few calls) and a few hundred
// instructions. Ends after SECONDS.
// Usage: floor_unit SECONDS DEVICE

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool intact(const std::string &frame) {
    if (frame.size() < 3 || frame[0] != 0x02 || frame[frame.size() - 2] != 0x03)
        return false;
    unsigned char check = 0;
    for (size_t i = 1; i + 1 < frame.size(); ++i)
        check ^= static_cast<unsigned char>(frame[i]);
    return check == static_cast<unsigned char>(frame.back());
}

void show(const char *mode, const std::string &bytes) {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::string line = std::string(stamp) + " " + mode;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<unsigned char>(bytes[i]));
        line += hex;
    }
    line += '\n';
    (void)!::write(1, line.data(), line.size());
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_unit SECONDS DEVICE\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        std::fprintf(stderr, "floor_unit: cannot open %s\n", argv[2]);
        return 1;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    const int quiet = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += std::atoi(argv[1]);
    std::string frame;
    char buffer[4096];
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long left = (end.tv_sec - now.tv_sec) * 1000 + (end.tv_nsec - now.tv_nsec) / 1000000;
        if (left <= 0)
            return 0;
        pollfd p[2] = {{fd, POLLIN, 0}, {quiet, POLLIN, 0}};
        if (::poll(p, 2, int(left)) < 0 && errno != EINTR)
            return 1;
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                frame.append(buffer, size_t(n));
                const itimerspec at{{0, 0}, {0, 80000000}};
                ::timerfd_settime(quiet, 0, &at, nullptr);
            }
        }
        if (p[1].revents & POLLIN) {
            unsigned long long expired = 0;
            (void)!::read(quiet, &expired, sizeof expired);
            const std::string reply = intact(frame) ? "\x06" : "\x15";
            (void)!::write(fd, reply.data(), 1);
            show("RD:", frame);
            show("SD:", reply);
            frame.clear();
        }
    }
}
