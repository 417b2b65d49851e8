#include "SoakDriver.h"

#include "DescriptorWriter.h"
#include "ReferenceFrame.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace {
const char ACK = 0x06, NAK = 0x15, DLE = 0x10, STX = 0x02;

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
void sleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
QString hex(const QByteArray &b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}
UnitConfig unitConfig(const SoakConfig &c) {
    UnitConfig u;
    u.bccMode = c.bccLength;
    return u;
}
} // namespace

SoakDriver::SoakDriver(int masterFd, const SoakConfig &config,
                       std::function<void(const QByteArray &)> askCommand)
    : fd(masterFd), cfg(config), ask(std::move(askCommand)), rng(config.seed * 2654435761u + 1),
      unit(unitConfig(config)) {}

SoakDriver::~SoakDriver() {
    if (worker.joinable())
        worker.join();
}

void SoakDriver::start() {
    worker = std::thread([this] { run(); });
}

quint32 SoakDriver::pick(quint32 below) {
    // xorshift64*: small, fast and the same on every platform, so a seed replays a run.
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return quint32((rng * 2685821657736338717ull) >> 33) % below;
}

void SoakDriver::fault(const QString &text) {
    if (++t.faultCount <= 20)
        t.faults << text;
}

void SoakDriver::send(const QByteArray &bytes) {
    // One transmission in up to three bursts, at most 15 ms apart: one reception for the program.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype left = bytes.size() - done;
        const qsizetype n = left <= 2 ? left : 1 + pick(quint32(left));
        if (WriteAll(fd, bytes.constData() + done, n) != n) {
            fault(QStringLiteral("the line took no more bytes after %1").arg(t.bytesSent));
            return;
        }
        for (qsizetype i = done; i < done + n; ++i) {
            t.sentHash ^= quint8(bytes.at(i));
            t.sentHash *= 1099511628211ull;
        }
        done += n;
        t.bytesSent += n;
        if (done < bytes.size())
            sleepMs(int(pick(16)));
    }
}

QByteArray SoakDriver::read(qsizetype count, int timeoutMs) {
    QByteArray out;
    const qint64 end = nowMs() + timeoutMs;
    while (out.size() < count) {
        const qint64 left = end - nowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, size_t(qMin<qsizetype>(count - out.size(), sizeof buf)));
        if (n > 0)
            out.append(buf, n);
        else if (n == 0)
            break;
    }
    return out;
}

namespace {
void countAnswers(const QByteArray &bytes, SoakTally &t) {
    for (char c : bytes) {
        t.gotAck += c == ACK;
        t.gotNak += c == NAK;
        t.gotDle += c == DLE;
    }
}
} // namespace

void SoakDriver::expect(const QByteArray &bytes, const QString &what) {
    const QByteArray got = read(bytes.size(), 3000);
    if (bytes.size() == 1)
        countAnswers(got, t);
    if (got != bytes)
        fault(QStringLiteral("frame %1: %2: expected [%3], got [%4]")
                  .arg(t.frames)
                  .arg(what, hex(bytes), hex(got)));
}

void SoakDriver::expectSilence(int ms, const QString &what) {
    const QByteArray got = read(4096, ms);
    if (got.isEmpty())
        return;
    countAnswers(got, t);
    fault(QStringLiteral("frame %1: %2: expected silence, got [%3]")
              .arg(t.frames)
              .arg(what, hex(got)));
}

void SoakDriver::dataFrame() {
    ++t.frames;
    static const char codes[] = "ABCDs";
    QByteArray body(1, pick(4) ? codes[pick(5)] : char(0x20 + pick(0x5F)));
    const int length = int(pick(41));
    for (int i = 0; i < length; ++i)
        body += char(pick(256)); // any byte, NUL and the control characters included
    reference::Framing framing;
    framing.bccLength = cfg.bccLength;
    for (int failures = 0;;) {
        const bool spoil = pick(5) == 0;
        t.spoiled += spoil;
        send(spoil ? reference::spoiled(body, framing) : reference::frame(body, framing));
        if (!spoil) {
            ++t.ack;
            expect(QByteArray(1, ACK), QStringLiteral("intact frame"));
            return;
        }
        if (++failures >= 3) {
            ++t.dle;
            expect(QByteArray(1, DLE), QStringLiteral("third spoiled send"));
            return;
        }
        ++t.nak;
        expect(QByteArray(1, NAK), QStringLiteral("spoiled send"));
        if (pick(40) == 0) {
            // No resend: the program gives up after its one-second answer time.
            ++t.unanswered;
            expectSilence(1400, QStringLiteral("NAK left unanswered"));
            return;
        }
        ++t.resends;
        sleepMs(int(pick(100)));
    }
}

void SoakDriver::junk() {
    ++t.junk;
    static const char firsts[] = {'W', 0x05, 0x04, ACK, NAK, 0x18, DLE, 'w', 'A'};
    char first = pick(3) ? firsts[pick(sizeof firsts)] : char(pick(256));
    if (first == STX)
        first = 'x'; // a header would make it a data frame
    QByteArray bytes(1, first);
    const int length = int(pick(20));
    for (int i = 0; i < length; ++i)
        bytes += char(pick(256));
    send(bytes);
    expectSilence(300, QStringLiteral("reception that is no frame"));
}

void SoakDriver::command() {
    ++t.commands;
    QByteArray text;
    for (int i = 0, n = int(pick(12)); i < n; ++i)
        text += char(0x20 + pick(0x5F)); // printable: the unit reads its frames up to ETX
    static const QList<QByteArray> fixed = {"1", "2", "0", "<", "=", ";", "v", "q", "r"};
    QByteArray cmd;
    switch (pick(6)) {
    case 0:
        cmd = ':' + text;
        break;
    case 1:
        cmd = (pick(2) ? '3' : '4') + text.replace(' ', '\x1f');
        break;
    case 2:
        cmd = pick(2) ? QByteArray("p0000") : 's' + text;
        break;
    case 3:
        cmd = 't' + QByteArray::number(pick(100)) + ',' + text;
        break;
    default:
        cmd = fixed.at(int(pick(quint32(fixed.size()))));
    }
    ask(cmd);
    reference::Framing framing;
    framing.bccLength = cfg.bccLength;
    const QByteArray frame = reference::frame(cmd, framing);
    for (int sends = 1;; ++sends) {
        expect(frame, QStringLiteral("command frame, send %1").arg(sends));
        ++t.commandSends;
        sleepMs(int(pick(30)));
        if (pick(5) == 0) {
            // The unit refuses this send; the program sends again, three times in all.
            send(QByteArray(1, NAK));
            if (sends >= 3) {
                ++t.overflows;
                expectSilence(300, QStringLiteral("after the third refused send"));
                return;
            }
            continue;
        }
        for (const UnitEvent &e : unit.receive(frame, nowMs()))
            if (e.kind == UnitEvent::Send)
                send(e.bytes);
        // The program answers no answer; the quiet time also ends the reception.
        expectSilence(300, QStringLiteral("answer to a command"));
        return;
    }
}

void SoakDriver::run() {
    const qint64 start = nowMs();
    while (t.frames < cfg.frames && (cfg.seconds <= 0 || nowMs() - start < cfg.seconds * 1000LL)) {
        const quint32 r = pick(100);
        if (r < 8)
            command();
        else if (r < 15)
            junk();
        else
            dataFrame();
        if (t.faultCount > 50)
            break; // the program has lost the thread; the first faults tell why
        sleepMs(int(pick(30)));
    }
    expectSilence(300, QStringLiteral("after the last exchange"));
    done = true;
}
