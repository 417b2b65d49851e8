// Start-up under Xvfb: time from the process's start to the first paint of its window, and its
// peak resident memory, for each program named on the command line, run in turns.
//
//   bench_startup [--runs N] [--settle-ms MS] NAME=COMMAND [NAME=COMMAND...]
//
// First paint is seen from outside, the way a user would see it, with no help from the program:
// the harness starts its own Xvfb (black root, no window manager), spawns the program, and polls
// the X server about every half millisecond. A top-level window counts once it is viewable and
// at least 64x64; it is painted once any of its pixels on the screen is not black (a window that
// is mapped but not yet drawn shows the black root through). After the paint the program runs
// on for --settle-ms, then gets SIGTERM; its peak resident memory is the kernel's ru_maxrss.

#include "BenchUtil.h"

#include <QStringList>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace bench;

namespace {
int ignoreErrors(Display *, XErrorEvent *) {
    return 0; // a window can vanish between XQueryTree and the look at it
}

struct Program {
    QString name;
    QStringList argv;
    std::vector<double> paintMs, mapMs, rssMb;
    int failures = 0;
};

pid_t spawn(const QStringList &args, const std::vector<std::string> &env) {
    std::vector<std::string> store;
    for (const QString &a : args)
        store.push_back(a.toStdString());
    std::vector<char *> argv, envp;
    for (std::string &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    for (std::string &s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &io, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&io);
    return pid;
}

// Starts Xvfb on a free display; returns its pid and the display name.
pid_t startXvfb(std::string *display) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-br", "-noreset", (char *)nullptr);
        _exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    if (n <= 0)
        return -1;
    *display = ":" + std::to_string(std::atoi(buf));
    return pid;
}

bool painted(Display *d, Window w, const XWindowAttributes &a) {
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img)
        return false;
    bool any = false;
    for (int y = 0; y < a.height && !any; y += 3)
        for (int x = 0; x < a.width && !any; x += 3)
            any = (XGetPixel(img, x, y) & 0xffffff) != 0;
    XDestroyImage(img);
    return any;
}

void measure(Display *d, Program &p, const std::vector<std::string> &env, int settleMs) {
    const Window root = DefaultRootWindow(d);
    const double t0 = nowUs();
    const pid_t pid = spawn(p.argv, env);
    if (pid < 0) {
        ++p.failures;
        return;
    }
    double mapAt = -1, paintAt = -1;
    while (paintAt < 0 && nowUs() - t0 < 20e6) {
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, root, &r, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && paintAt < 0; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
                    a.width < 64 || a.height < 64)
                    continue;
                if (mapAt < 0)
                    mapAt = nowUs();
                if (painted(d, children[i], a))
                    paintAt = nowUs();
            }
            if (children)
                XFree(children);
        }
        if (paintAt < 0)
            usleep(500);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ++p.failures; // ended before it painted
            return;
        }
    }
    if (paintAt < 0) {
        ++p.failures;
    } else {
        p.paintMs.push_back((paintAt - t0) / 1e3);
        p.mapMs.push_back((mapAt - t0) / 1e3);
    }
    usleep(useconds_t(settleMs) * 1000);
    kill(pid, SIGTERM);
    rusage ru{};
    int status = 0;
    for (int i = 0; i < 300 && wait4(pid, &status, WNOHANG, &ru) == 0; ++i)
        usleep(10000);
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    if (paintAt >= 0)
        p.rssMb.push_back(double(ru.ru_maxrss) / 1024.0);
    XSync(d, True);
}
} // namespace

int main(int argc, char *argv[]) {
    int runs = 10, settleMs = 1000;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc) {
            settleMs = std::atoi(argv[++i]);
        } else if (const char *eq = std::strchr(argv[i], '=')) {
            Program p;
            p.name = QString::fromLocal8Bit(argv[i], int(eq - argv[i]));
            p.argv = QString::fromLocal8Bit(eq + 1).split(' ', Qt::SkipEmptyParts);
            programs.push_back(p);
        }
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: bench_startup [--runs N] NAME=COMMAND...\n");
        return 2;
    }
    std::string display;
    const pid_t xvfb = startXvfb(&display);
    Display *d = xvfb > 0 ? XOpenDisplay(display.c_str()) : nullptr;
    if (!d) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);

    // The programs' environment: this one, on the Xvfb display, with a fresh home so that no
    // stored settings of an earlier run are read, and the desktop platform instead of offscreen.
    char home[] = "/tmp/kxpz-bench-home-XXXXXX";
    const std::string homeDir = mkdtemp(home) ? home : "/tmp";
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("DISPLAY=", 0) && s.rfind("QT_QPA_PLATFORM=", 0) && s.rfind("HOME=", 0) &&
            s.rfind("XDG_", 0) && s.rfind("WAYLAND_DISPLAY=", 0))
            env.push_back(s);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + homeDir);
    env.push_back("XDG_RUNTIME_DIR=" + homeDir);

    for (int r = 0; r < runs; ++r)
        for (Program &p : programs)
            measure(d, p, env, settleMs);

    XCloseDisplay(d);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::system(("rm -rf '" + homeDir + "'").c_str());

    const Program &first = programs.front();
    const Stats firstPaint = stats(first.paintMs), firstRss = stats(first.rssMb);
    for (const Program &p : programs) {
        const Stats paint = stats(p.paintMs), map = stats(p.mapMs), rss = stats(p.rssMb);
        QString figure =
            QStringLiteral("first paint median %1 ms (max %2, window mapped at %3); "
                           "peak RSS median %4 MB (n=%5%6)")
                .arg(num(paint.median, 1), num(paint.max, 1), num(map.median, 1),
                     num(rss.median, 1))
                .arg(paint.n)
                .arg(p.failures ? QStringLiteral(", %1 failed").arg(p.failures) : QString());
        if (&p != &first && paint.n && firstPaint.n)
            figure += QStringLiteral("; %1 takes %2× its time and %3× its memory")
                          .arg(first.name, num(firstPaint.median / paint.median, 2),
                               num(firstRss.median / rss.median, 2));
        row(QStringLiteral("start-up"), QStringLiteral("%1 under Xvfb").arg(p.name), figure);
    }
    return 0;
}
