// Network ports beside the local pseudo-terminal, in one run: the acknowledgement of a data
// frame (unit's last byte -> ACK seen by the unit) and the time of a Read transaction, over the
// pseudo-terminal itself and through a real ser2net with RFC 2217 on 127.0.0.1 exporting it;
// and the CPU time of an open, idle rfc2217 connection, and of one whose server floods it with
// line state reports or with COM port answers that nobody asked for.

#include "BenchUtil.h"
#include "EngineOnPty.h"
#include "Failure.h"
#include "PacedLine.h"
#include "ScriptedServer.h"
#include "Seam.h"
#include "Ser2Net.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QThread>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace bench;

namespace {
constexpr int Baud = 9600;

// The engine on MSComm with "Comm 1" at device.
struct EngineOn : EngineOnLine<TimedWindow> {
    explicit EngineOn(const QString &device) : EngineOnLine(device) {}
    // As the window closes its port: a server that serves one client at a time is free again.
    ~EngineOn() { comm.SetPortOpen(false); }
};

// Read's frame "1" and the unit's answer "A123".
const QByteArray readFrame = QByteArray::fromHex("02310332");

std::vector<double> ackLatency(int fd, int runs, int &misses) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        double one = 0;
        if (dataFrameAnswer(fd, i, Baud, one) == 0x06)
            ms.push_back(one);
        else
            ++misses;
    }
    return ms;
}

std::vector<double> readTransaction(EngineOn &rig, int fd, int runs, int &misses) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        drain(fd);
        std::thread unit([&] {
            // The unit answers once the whole command has arrived.
            QByteArray heard;
            double at = 0;
            while (heard.size() < readFrame.size()) {
                const int b = readByte(fd, 3000, &at);
                if (b < 0)
                    return;
                heard += char(b);
            }
            sendPaced(fd, intactDataFrame(), Baud);
        });
        const double t0 = nowUs();
        rig.engine.SendProcess(readFrame);
        const double took = (nowUs() - t0) / 1e3;
        unit.join();
        if (rig.engine.Response != intactDataFrame()) {
            ++misses;
            continue;
        }
        ms.push_back(took);
        runEvents(20, [] { return false; });
    }
    return ms;
}

// CPU time of the calling thread, user and system.
double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// A scripted rfc2217 server on a thread of its own, so that its work is not the program's:
// perSecond line state reports (framing error) from the end of the open on, or (perSecond 0)
// unasked COM port answers as fast as the connection takes them, from the connection on.
class FloodingServer : public QThread {
public:
    explicit FloodingServer(int perSecond) : rate(perSecond) {
        start();
        url = ready.get_future().get();
    }
    ~FloodingServer() override {
        quit();
        wait();
    }
    QString url;

private:
    void run() override {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        QTimer pace;
        const QByteArray report = ScriptedServer::ComPort(106, QByteArray(1, 0x08));
        QByteArray tick; // 10 ms of reports
        for (int i = 0; i < rate / 100; ++i)
            tick += report;
        QObject::connect(&pace, &QTimer::timeout, &server, [&] { server.send(tick); });
        if (rate > 0) {
            // From the last command of the open on (no flow control).
            server.heardCommand = [&](quint8 code, const QByteArray &) {
                if (code == 5 && !pace.isActive())
                    pace.start(10);
            };
        } else {
            server.connected = [&](QTcpSocket &) {
                QByteArray unasked;
                for (int i = 0; i < 1000; ++i)
                    unasked += ScriptedServer::ComPort(105, QByteArray(1, 0x0B));
                server.flood(unasked);
            };
        }
        ready.set_value(server.url());
        exec();
    }
    int rate;
    std::promise<QString> ready;
};

// The program's share of a core over 5 s from its open of url, the open included.
double floodedShare(const QString &url, QString &openError) {
    const double cpu0 = threadCpuUs(), t0 = nowUs();
    try {
        EngineOn net(url);
        QEventLoop idle;
        QTimer::singleShot(int(qMax(0.0, 5000 - (nowUs() - t0) / 1e3)), &idle, &QEventLoop::quit);
        idle.exec();
    } catch (const Failure &f) {
        openError = f.description;
        runEvents(int(qMax(0.0, 5000 - (nowUs() - t0) / 1e3)), [] { return false; });
    }
    return (threadCpuUs() - cpu0) / (nowUs() - t0) * 100;
}

QString figure(const Stats &s) {
    return QStringLiteral("median %1 ms, p99 %2 ms, max %3 ms, min %4 ms (n=%5)")
        .arg(num(s.median, 2), num(s.p99, 2), num(s.max, 2), num(s.min, 2))
        .arg(s.n);
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    QCoreApplication app(argc, argv);
    PtyPair pty;
    // ser2net as installed, and with its character delay off: by default it holds what the
    // device sends for a few character times before passing it on.
    Ser2Net plain, prompt;
    QString error;
    if (!pty.ok() || !plain.start(Ser2Net::Mode::Rfc2217, pty.slavePath(), 0, error) ||
        !prompt.start(Ser2Net::Mode::Rfc2217, pty.slavePath(), 0, error,
                      {QStringLiteral("chardelay: false")})) {
        std::fprintf(stderr, "bench_net: %s\n", pty.ok() ? qPrintable(error) : "no pty");
        return 1;
    }
    const int fd = pty.master();
    struct Way {
        QString device;
        QString name;
        std::vector<double> ack, read;
        int misses = 0;
    };
    std::vector<Way> ways(3);
    ways[0].device = pty.slavePath();
    ways[0].name = QStringLiteral("local pseudo-terminal");
    ways[1].device = plain.url();
    ways[1].name = QStringLiteral("ser2net rfc2217 on loopback");
    ways[2].device = prompt.url();
    ways[2].name = QStringLiteral("ser2net rfc2217 on loopback, chardelay: false");
    // In alternating blocks, so that a change in the machine's load touches all alike.
    const int blocks = 5;
    for (int block = 0; block < blocks; ++block) {
        for (Way &way : ways) {
            EngineOn rig(way.device);
            runEvents(50, [] { return false; });
            for (double v : ackLatency(fd, runs / blocks, way.misses))
                way.ack.push_back(v);
            for (double v : readTransaction(rig, fd, runs / blocks, way.misses))
                way.read.push_back(v);
        }
    }
    const auto report = [&](const QString &measure, std::vector<double> Way::*figures) {
        const Stats local = stats(ways[0].*figures);
        row(QStringLiteral("network"), measure + ": " + ways[0].name, figure(local));
        for (size_t i = 1; i < ways.size(); ++i) {
            const Stats n = stats(ways[i].*figures);
            const double diff = n.median - local.median;
            row(QStringLiteral("network"), measure + ": " + ways[i].name,
                figure(n) + QStringLiteral(", median %1 ms from local%2")
                                .arg(diff >= 0 ? "+" + num(diff, 2) : num(diff, 2))
                                .arg(ways[i].misses ? QStringLiteral(", %1 runs without the answer")
                                                          .arg(ways[i].misses)
                                                    : QString()),
                QStringLiteral("median within 2 ms of local"),
                yesNo(local.n > 0 && n.n > 0 && std::abs(diff) <= 2));
        }
    };
    if (ways[0].misses)
        std::fprintf(stderr, "bench_net: %d local runs without the answer\n", ways[0].misses);
    report(QStringLiteral("data frame: unit's last byte -> ACK (%1 baud)").arg(Baud), &Way::ack);
    report(QStringLiteral("Read transaction, 7-byte answer (%1 baud)").arg(Baud), &Way::read);

    // The first Read right after an open (as kxpz-run sends its first step), against the two
    // after it, over fresh rfc2217 connections to ser2net without its character delay.
    {
        std::vector<double> first, later;
        int misses = 0;
        for (int i = 0; i < 8; ++i) {
            EngineOn rig(prompt.url());
            const std::vector<double> reads = readTransaction(rig, fd, 3, misses);
            if (reads.size() != 3)
                continue;
            first.push_back(reads[0]);
            later.insert(later.end(), reads.begin() + 1, reads.end());
        }
        const Stats f = stats(first), l = stats(later);
        const double diff = f.median - l.median;
        row(QStringLiteral("network"),
            QStringLiteral(
                "Read transaction right after the open, 7-byte answer (%1 baud): ser2net "
                "rfc2217 on loopback, chardelay: false; the first against the two "
                "after it, 8 opens")
                .arg(Baud),
            QStringLiteral("first %1; later %2; the first median %3 ms from the later%4")
                .arg(figure(f), figure(l), diff >= 0 ? "+" + num(diff, 2) : num(diff, 2))
                .arg(misses ? QStringLiteral(", %1 runs without the answer").arg(misses)
                            : QString()),
            QStringLiteral("the first within 1 ms of the later (median and max)"),
            yesNo(f.n == 8 && std::abs(diff) <= 1 && f.max <= l.max + 1));
    }

    // An open rfc2217 connection with nothing on the line.
    {
        EngineOn net(plain.url());
        runEvents(200, [] { return false; });
        // The plain event loop, as the idle window runs it.
        QEventLoop idle;
        QTimer::singleShot(5000, &idle, &QEventLoop::quit);
        const double cpu0 = processCpuUs(), t0 = nowUs();
        idle.exec();
        const double share = (processCpuUs() - cpu0) / (nowUs() - t0) * 100;
        row(QStringLiteral("network"), QStringLiteral("open idle rfc2217 connection: program"),
            QStringLiteral("%1% of a core over 5 s").arg(num(share, 3)), QStringLiteral("< 0.1%"),
            yesNo(share < 0.1));
    }
    // The same port under a server's flood: the program's own thread (the server runs on
    // another); the line reports are gathered and the socket read within a budget.
    for (const int rate : {20000, 0}) {
        FloodingServer server(rate);
        QString openError;
        const double share = floodedShare(server.url, openError);
        row(QStringLiteral("network"),
            rate > 0 ? QStringLiteral("rfc2217 server sending 20,000 line state reports a second: "
                                      "program")
                     : QStringLiteral("rfc2217 server flooding unasked COM port answers from the "
                                      "connection on: program"),
            QStringLiteral("%1% of a core over 5 s%2")
                .arg(num(share, 1), openError.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" (open: %1)").arg(openError)),
            QStringLiteral("< 10%"), yesNo(share < 10));
    }
    return 0;
}
