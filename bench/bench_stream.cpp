// A line that never goes quiet: the real frmMain (offscreen) on a pseudo-terminal whose master
// writes random bytes without a pause, paced at 9600 or 115200 baud or as fast as the
// pseudo-terminal takes them. Resident memory and the bytes shown in the monitor after 10, 30
// and 60 s, and the time from a click on the "&Comm" menu to the menu's first paint, 20 times
// during the stream and 5 times after it. With --engine the engine alone runs (a window that
// only counts), the reference for what the receive path itself holds.
//
// With --tcp the bytes come from a server on loopback (tcp://127.0.0.1:PORT) as fast as the
// connection takes them, instead of from the pseudo-terminal.
//
// bench_stream [--baud N (0: pseudo-terminal speed)] [--tcp] [--ascii] [--engine] [--seconds S]
// BENCH_STREAM_SECONDS overrides --seconds for a quick run; the checkpoints scale with it.

#include "BenchUtil.h"
#include "DescriptorWriter.h"
#include "EngineOnLine.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "frmMain.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace bench;

namespace {

std::atomic<qint64> shownBytes{0};
std::atomic<qint64> receptions{0};
std::atomic<qint64> longestReception{0};
double monitorUs = 0; // time inside the window's ShowMonitor for "RD:" lines

void countReception(const QByteArray &Source, const QByteArray &Mode) {
    if (Mode != "RD:")
        return;
    shownBytes += Source.size();
    ++receptions;
    if (Source.size() > longestReception)
        longestReception = Source.size();
}

// The window, counting the received bytes it is given before it shows them.
class CountingMain : public frmMain {
public:
    using frmMain::frmMain;
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        countReception(Source, Mode);
        const double t0 = nowUs();
        frmMain::ShowMonitor(Source, Mode);
        if (Mode == "RD:")
            monitorUs += nowUs() - t0;
    }
};

struct CountingWindow : EngineWindow {
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        countReception(Source, Mode);
    }
    void SetMessage(const QByteArray &) override {}
};

void sleepUntilUs(double atUs) {
    timespec ts{time_t(atUs / 1e6), long(std::fmod(atUs, 1e6) * 1e3)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The unit's side: random bytes without a pause until stop, paced in chunks of about 4 ms
// (baud > 0) or as fast as the line takes them; what the program answers is read and dropped.
class Streamer {
public:
    Streamer(int fd, int baud) : fd(fd), baud(baud) {}
    void start() {
        worker = std::thread([this] { run(); });
    }
    void stop() {
        done = true;
        if (worker.joinable())
            worker.join();
    }
    std::atomic<qint64> sent{0};

private:
    void run() {
        QRandomGenerator random(16);
        const qsizetype chunk = baud > 0 ? qMax<qsizetype>(1, baud / 10 * 4 / 1000) : 4096;
        const double chunkUs = baud > 0 ? double(chunk) * 10.0 * 1e6 / baud : 0;
        QByteArray bytes(chunk, '\0');
        const double start = nowUs();
        for (qint64 n = 0; !done; ++n) {
            if (baud > 0)
                sleepUntilUs(start + double(n) * chunkUs);
            for (char &c : bytes)
                c = char(random.bounded(256));
            // The answers are drained as the bytes go, so the line never fills both ways.
            const qsizetype put = WriteAll(fd, bytes, 5000, [&] {
                char answer[256];
                while (::read(fd, answer, sizeof answer) > 0) {
                }
                return !done;
            });
            sent += put;
            if (put < bytes.size() && !done)
                return;
        }
    }
    int fd;
    int baud;
    std::atomic<bool> done{false};
    std::thread worker;
};

// Clicks on the "&Comm" menu from another thread, queued to the window's thread like any input,
// and the time until the menu's first paint.
class MenuProbe : public QObject {
public:
    MenuProbe(QMenuBar *bar, QMenu *menu) : bar(bar), menu(menu) {
        menu->installEventFilter(this);
        at = bar->actionGeometry(menu->menuAction()).center();
    }
    // Called on another thread: one click; returns the latency in ms, or -1 after timeoutMs.
    double click(int timeoutMs) {
        {
            std::lock_guard<std::mutex> g(lock);
            paintedUs = 0;
            clickedUs = nowUs();
        }
        QMetaObject::invokeMethod(
            bar,
            [this] {
                QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(bar, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(bar, &release);
            },
            Qt::QueuedConnection);
        const double end = nowUs() + timeoutMs * 1e3;
        double latency = -1;
        while (nowUs() < end) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (paintedUs > 0) {
                    latency = (paintedUs - clickedUs) / 1e3;
                    break;
                }
            }
            usleep(1000);
        }
        QMetaObject::invokeMethod(
            menu, [this] { menu->hide(); }, Qt::QueuedConnection);
        usleep(200000);
        return latency;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == menu && event->type() == QEvent::Paint) {
            std::lock_guard<std::mutex> g(lock);
            if (paintedUs == 0)
                paintedUs = nowUs();
        }
        return false;
    }

private:
    QMenuBar *bar;
    QMenu *menu;
    QPoint at;
    std::mutex lock;
    double clickedUs = 0;
    double paintedUs = 0;
};

QString mib(long bytes) {
    return num(double(bytes) / 1048576.0, 1) + QStringLiteral(" MiB");
}

QString count(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

} // namespace

// A listening socket on 127.0.0.1 and its port; the connection is accepted once the port is
// open (the kernel completes it before).
int listenOnLoopback(quint16 &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

int main(int argc, char *argv[]) {
    int baud = 0;
    bool tcp = false;
    bool ascii = false;
    bool engineOnly = false;
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--baud") && i + 1 < argc)
            baud = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--tcp"))
            tcp = true;
        else if (!std::strcmp(argv[i], "--ascii"))
            ascii = true;
        else if (!std::strcmp(argv[i], "--engine"))
            engineOnly = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
    }
    bool ok = false;
    const double quick = qEnvironmentVariableIntValue("BENCH_STREAM_SECONDS", &ok);
    if (ok && quick > 0)
        seconds = quick;
    const double checkpoints[] = {seconds / 6, seconds / 2, seconds};

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordingSeam seam;
    PtyPair pty;
    quint16 tcpPort = 0;
    const int listening = tcp ? listenOnLoopback(tcpPort) : -1;
    if (tcp && listening < 0) {
        std::fprintf(stderr, "stream: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const QString device =
        tcp ? QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort) : pty.slavePath();
    const QString speed = tcp        ? QStringLiteral("loopback TCP at full speed")
                          : baud > 0 ? QStringLiteral("%1 baud").arg(baud)
                                     : QStringLiteral("pseudo-terminal speed");
    const QString what = engineOnly
                             ? QStringLiteral("engine alone")
                             : QStringLiteral("window, %1 view").arg(ascii ? "ASCII" : "HEX");

    std::unique_ptr<CountingMain> window;
    std::unique_ptr<EngineOnLine<CountingWindow>> alone;
    std::unique_ptr<MenuProbe> probe;
    if (engineOnly) {
        alone = std::make_unique<EngineOnLine<CountingWindow>>(device);
    } else {
        window = std::make_unique<CountingMain>(QMap<qint16, QString>{{1, device}});
        window->show();
        QApplication::processEvents();
        window->menBitlengthValue.at(1)->trigger(); // 8 bits
        window->menParityValue.at(2)->trigger();    // no parity: every byte value passes
        window->menCommNo.at(0)->trigger();
        if (ascii)
            window->optASCII->click();
        window->cmdClearMonitor_Click();
        QApplication::processEvents();
        if (!window->MSComm1.PortOpen()) {
            std::fprintf(stderr, "stream: Comm 1 did not open\n");
            return 1;
        }
        probe = std::make_unique<MenuProbe>(window->menuBar(), window->menComm);
    }
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    int line = pty.master();
    if (tcp) {
        line = ::accept(listening, nullptr, nullptr);
        if (line < 0 || ::fcntl(line, F_SETFL, O_NONBLOCK) != 0) {
            std::fprintf(stderr, "stream: the port did not connect\n");
            return 1;
        }
    }
    Streamer streamer(line, tcp ? 0 : baud);
    const long rss0 = residentBytes();
    const double t0 = nowUs();
    std::vector<double> during, after;
    struct Sample {
        double atS;
        long rss;
        qint64 shown;
        qint64 sent;
    };
    std::vector<Sample> samples;
    std::atomic<bool> finished{false};

    // The measuring thread: checkpoints, the clicks between them, the end of the stream.
    std::thread measure([&] {
        streamer.start();
        const int clicks = engineOnly ? 0 : 20;
        size_t next = 0;
        for (int c = 0; c <= clicks; ++c) {
            const double clickAtS = seconds * (c + 0.5) / (clicks + 1);
            while (next < 3 && (c == clicks || checkpoints[next] <= clickAtS)) {
                sleepUntilUs(t0 + checkpoints[next] * 1e6);
                samples.push_back({(nowUs() - t0) / 1e6, residentBytes(), shownBytes.load(),
                                   streamer.sent.load()});
                ++next;
            }
            if (c == clicks)
                break;
            sleepUntilUs(t0 + clickAtS * 1e6);
            during.push_back(probe->click(5000));
        }
        streamer.stop();
        if (!engineOnly) {
            usleep(500000);
            for (int c = 0; c < 5; ++c)
                after.push_back(probe->click(5000));
        }
        finished = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished)
            QApplication::quit();
    });
    poll.start(50);
    app.exec();
    measure.join();

    QStringList figures;
    for (const Sample &s : samples) {
        const long grown = s.rss - rss0;
        figures << QStringLiteral("%1 s: %2 (+%3), %4 of %5 bytes shown%6")
                       .arg(num(s.atS, 0), mib(s.rss), mib(grown), count(s.shown), count(s.sent),
                            s.shown > 0 ? QStringLiteral(", %1 bytes resident per byte shown")
                                              .arg(num(double(grown) / double(s.shown), 1))
                                        : QString());
    }
    // Flat: the growth is what the monitor holds and nothing that grows with the stream. At
    // every checkpoint the window has grown by at most 16 bytes per byte shown (its HEX lines
    // take about 9, its ASCII lines about 3.4) plus 8 MiB for what any run allocates once (the
    // menu's first paint, the allocator's own steps); the engine alone by at most 8 MiB. The
    // growth from one checkpoint to the next over the bytes shown in that time is reported too.
    const long allowance = 8L * 1048576;
    bool flat = samples.size() == 3;
    for (const Sample &s : samples)
        flat = flat && s.rss - rss0 <= allowance + (engineOnly ? 0 : 16 * s.shown);
    const auto perByte = [&](size_t from, size_t to) {
        const qint64 shown = samples[to].shown - samples[from].shown;
        return shown > 0 ? double(samples[to].rss - samples[from].rss) / double(shown) : -1.0;
    };
    const double early = !engineOnly && samples.size() == 3 ? perByte(0, 1) : -1;
    const double late = !engineOnly && samples.size() == 3 ? perByte(1, 2) : -1;
    const QString goal = engineOnly
                             ? QStringLiteral("growth ≤ 8 MiB; no box")
                             : QStringLiteral("growth ≤ 16 bytes per byte shown + 8 MiB; no box");
    const QString monitorCost =
        engineOnly || shownBytes == 0
            ? QString()
            : QStringLiteral("; ShowMonitor %1 µs per byte shown, %2 ms per reception")
                  .arg(num(monitorUs / double(shownBytes.load()), 2),
                       num(monitorUs / 1e3 / double(receptions.load()), 2));
    row(QStringLiteral("stream"),
        QStringLiteral("gap-free random bytes, %1, %2: resident memory and bytes shown")
            .arg(speed, what),
        figures.join(QStringLiteral("; ")) +
            QStringLiteral("; %1 receptions, longest %2; %3 boxes%4%5")
                .arg(count(receptions.load()), count(longestReception.load()),
                     count(seam.boxes.size()), monitorCost,
                     early > 0 && late > 0
                         ? QStringLiteral("; from %1 to %2 s %3, from %2 to %4 s %5 bytes "
                                          "resident per byte shown")
                               .arg(num(samples[0].atS, 0), num(samples[1].atS, 0), num(early, 1),
                                    num(samples[2].atS, 0), num(late, 1))
                         : QString()),
        goal, yesNo(flat && seam.boxes.isEmpty()));
    if (!engineOnly) {
        const auto describe = [](std::vector<double> v) {
            int missed = 0;
            std::vector<double> got;
            for (double x : v)
                x < 0 ? ++missed : (got.push_back(x), 0);
            const Stats s = stats(got);
            return std::make_pair(
                QStringLiteral("median %1 ms, worst %2 ms (n=%3%4)")
                    .arg(num(s.median, 1), num(s.max, 1), QString::number(v.size()),
                         missed ? QStringLiteral(", %1 not shown within 5 s").arg(missed)
                                : QString()),
                missed == 0 && s.max <= 500);
        };
        const auto [d, dOk] = describe(during);
        const auto [a, aOk] = describe(after);
        row(QStringLiteral("stream"),
            QStringLiteral("menu click -> menu painted, %1, %2: during / after the stream")
                .arg(speed, what),
            d + QStringLiteral(" / ") + a, QStringLiteral("≤ 500 ms"), yesNo(dOk && aOk));
    }
    if (tcp)
        ::close(line);
    for (const RecordedBox &b : seam.boxes)
        std::fprintf(stderr, "stream: box \"%s\": %s\n", qPrintable(b.title), qPrintable(b.prompt));
    return 0;
}
