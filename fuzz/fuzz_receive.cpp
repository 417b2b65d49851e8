// Fuzz target for the receive path: an arbitrary byte stream, cut into bursts with arbitrary gaps,
// goes through the receive handler and the data-frame acknowledgement on a fake line and a fake
// clock. Any broken rule of the exchange aborts, so libFuzzer keeps the input that broke it.
//
// Input: one byte of framing options, then bursts of [gap][length][bytes]. A gap byte below 160
// is that many milliseconds (around the 80 ms quiet time); above, steps of 25 ms up to 2.4 s
// (around the 1 s answer time). A length byte with its top bit set wraps the burst's bytes in
// an intact frame, so the accepting paths are reached as often as the failing ones.

#include "Engine.h"
#include "EngineStartup.h"
#include "FuzzRule.h"
#include "ReferenceFrame.h"
#include "Seam.h"
#include "modFunction.h"
#include "modResorce.h"

#include <QList>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

struct Arrival {
    qint64 atMs;
    QByteArray bytes;
};

// The line: bytes become readable at their arrival time on the fake clock.
class FakeLine : public SerialService {
public:
    explicit FakeLine(const qint64 &clock) : now(clock) {}

    std::deque<Arrival> future;
    QByteArray waiting;
    QByteArray delivered; // everything that reached the receive buffer, in order
    QByteArray written;
    QList<QByteArray> writes;
    qint16 threshold = 1;

    void arrive() {
        while (!future.empty() && future.front().atMs <= now) {
            waiting += future.front().bytes;
            delivered += future.front().bytes;
            future.pop_front();
        }
    }
    qint64 nextArrival() const { return future.empty() ? -1 : future.front().atMs; }

    void SetCommPort(qint16) override {}
    qint16 CommPort() const override { return 1; }
    void SetSettings(const QByteArray &) override {}
    QByteArray Settings() const override { return "9600,n,8,1"; }
    void SetRThreshold(qint16 count) override { threshold = count; }
    qint16 RThreshold() const override { return threshold; }
    void SetRTSEnable(bool) override {}
    void SetDTREnable(bool) override {}
    void SetPortOpen(bool) override {}
    bool PortOpen() const override { return true; }
    void Output(const QByteArray &bytes) override {
        written += bytes;
        writes << bytes;
    }
    QByteArray Input() override {
        arrive();
        QByteArray out;
        if (inputLen > 0 && waiting.size() > inputLen) {
            out = waiting.left(inputLen);
            waiting.remove(0, inputLen);
        } else {
            out.swap(waiting);
        }
        return out;
    }
    void SetInputLen(qint16 count) override { inputLen = count; }
    qint16 InputLen() const override { return inputLen; }
    qint16 inputLen = 0;
    qint16 InBufferCount() override {
        arrive();
        return qint16(qMin<qsizetype>(waiting.size(), 32767));
    }
    qint16 CommEvent() const override { return CommEvReceive; }

private:
    const qint64 &now;
};

struct Line {
    QByteArray mode;
    QByteArray source;
    bool busy; // SendBusy when the line was shown
};

struct FakeWindow : EngineWindow {
    const Engine *engine = nullptr;
    std::vector<Line> lines;
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        lines.push_back({Mode, Source, engine->SendBusy});
    }
    void SetMessage(const QByteArray &) override {}
};

// The event loop and the clock: waits move the fake clock to their deadline or to the next
// arrival, whichever is first; a receive event is raised while characters wait and RThreshold
// is above 0, as the serial service does from the event queue.
class FakeEvents : public Seam::Hooks {
public:
    FakeEvents(qint64 &clock, FakeLine &line) : now(clock), line(line) {}
    Engine *engine = nullptr;
    int boxes = 0;
    long steps = 0;

    bool receivePending() {
        line.arrive();
        return line.threshold > 0 && !line.waiting.isEmpty();
    }
    void MsgBox(const QString &, const QString &, Seam::Icon) override { ++boxes; }
    void Beep() override {}
    void DoEvents(double deadlineMs) override {
        RULE(++steps < 200000); // a wait that never ends
        if (receivePending()) {
            engine->MSComm1_OnComm();
            return;
        }
        if (deadlineMs < 0 || deadlineMs <= now)
            return;
        const qint64 next = line.nextArrival();
        now = next > now && next < deadlineMs ? next : qint64(std::ceil(deadlineMs));
    }
    double NowMs() override { return double(now); }
    void EndProgram() override {
        Violated(__FILE__, __LINE__, "the receive path ended the program");
    }

private:
    qint64 &now;
    FakeLine &line;
};

bool setAside(const QByteArray &reception) {
    using namespace modResorce;
    if (reception.isEmpty())
        return true;
    const char c = reception.at(0);
    for (const QByteArray *code : {&ACK, &NAK, &CAN, &DLE, &ENQ, &EOT})
        if (code->at(0) == c)
            return true;
    return c == 'W';
}

// Replays the acknowledgement state table over the receptions that the monitor shows and
// demands exactly the monitor lines and writes that it prescribes.
void checkAgainstStateTable(const FakeWindow &window, const FakeLine &line, quint8 retryMax) {
    using namespace modResorce;
    const reference::Framing framing = reference::Framing::current();
    QList<QByteArray> expectedWrites;
    size_t i = 0;
    const auto expectLine = [&](const QByteArray &mode, const QByteArray &source) {
        RULE(i < window.lines.size());
        RULE(window.lines[i].mode == mode);
        RULE(window.lines[i].source == source);
        ++i;
    };
    while (i < window.lines.size()) {
        const Line &first = window.lines[i++];
        RULE(first.mode == "RD:");
        RULE(!first.busy); // no transaction runs here: only a resend is gathered while busy
        if (setAside(first.source))
            continue;
        QByteArray frame = first.source;
        int failures = 0;
        for (;;) {
            if (HeaderOn != 0 && !frame.startsWith(HeaderCode))
                break; // rejected: nothing is sent
            if (modFunction::CheckBCC(frame)) {
                // ACK only for a frame that begins with the header and carries its block check.
                RULE(HeaderOn == 0 || frame.startsWith(HeaderCode));
                RULE(reference::intact(frame, framing));
                expectLine("SD:", ACK);
                expectedWrites << ACK;
                break;
            }
            expectLine("", "   <BCC Error>");
            if (++failures >= retryMax) {
                expectLine("SD:", DLE);
                expectedWrites << DLE;
                break;
            }
            if (HeaderOn == 0)
                break;
            expectLine("SD:", NAK);
            expectedWrites << NAK;
            // The resend is the next reception gathered while the exchange still owns the line;
            // anything else means the answer time ran out.
            if (i < window.lines.size() && window.lines[i].mode == "RD:" && window.lines[i].busy) {
                frame = window.lines[i++].source;
                continue;
            }
            break;
        }
    }
    RULE(line.writes == expectedWrites);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    const uint8_t options = data[0];
    modResorce::BCCLength = (options & 1) ? 2 : 1;
    modResorce::HeaderOn = (options & 6) == 6 ? 0 : 1;
    modResorce::BCCStart = (options & 8) ? 1 : 2;
    const reference::Framing framing = reference::Framing::current();

    qint64 now = 1000000;
    FakeLine line(now);
    FakeWindow window;
    FakeEvents events(now, line);
    Engine engine(line, window);
    startup::SetEngine(engine);
    window.engine = &engine;
    events.engine = &engine;
    Seam::Hooks *previous = Seam::Install(&events);

    qint64 at = now;
    for (size_t p = 1; p + 1 < size;) {
        const uint8_t gap = data[p++];
        const uint8_t length = data[p++];
        at += gap < 160 ? gap : (gap - 160) * 25;
        const size_t n = qMin<size_t>(length & 0x3F, size - p);
        QByteArray bytes(reinterpret_cast<const char *>(data + p), qsizetype(n));
        p += n;
        if (length & 0x80)
            bytes = reference::frame(bytes, framing);
        if (!bytes.isEmpty())
            line.future.push_back({at, bytes});
    }
    QByteArray sent;
    for (const Arrival &a : line.future)
        sent += a.bytes;

    // The idle event loop: raise the receive event, or sleep until the next arrival.
    for (;;) {
        if (events.receivePending()) {
            const qsizetype writesBefore = line.writes.size();
            engine.MSComm1_OnComm();
            // Every exchange ends with the line free and no failures counted.
            RULE(!engine.SendBusy);
            RULE(engine.RetryCount == 0);
            RULE(line.threshold == 1);
            int naks = 0;
            for (qsizetype w = writesBefore; w < line.writes.size(); ++w)
                naks += line.writes[w] == modResorce::NAK;
            RULE(naks <= engine.RetryMax - 1);
            continue;
        }
        RULE(line.waiting.isEmpty()); // characters that wait must raise a receive event
        if (line.future.empty())
            break;
        now = line.nextArrival();
    }

    // Every received byte is in exactly one "RD:" line, in order.
    QByteArray shown;
    for (const Line &l : window.lines)
        if (l.mode == "RD:")
            shown += l.source;
    RULE(line.delivered == sent);
    RULE(shown == sent);
    checkAgainstStateTable(window, line, engine.RetryMax);
    // Only a block check too short to cut (two-character mode) may raise a box here.
    RULE(events.boxes == 0 || modResorce::BCCLength == 2);

    Seam::Install(previous);
    return 0;
}
