// --reconnect: a lost port fails the step under way, is waited for and reopened with the same
// settings, and the run goes on; the losses are counted for the Summary and the Loop line.

#include "Failure.h"
#include "PortIdentity.h"
#include "PortOpen.h"
#include "Runner.h"

#include <QEventLoop>

#include <cmath>

void Runner::deviceLost(const QString &description) {
    if (options.reconnectMs <= 0)
        portLost(description);
    if (lost)
        return; // reported once: the service and the end of a step may both see it
    lost = true;
    lostAtMs = Seam::NowMs();
    lostReason = description;
    ++counts.losses;
    events.Emit(RunEvent::Lost{options.port, description});
    // A pause or listen ends now; the engine's own waits end within the answer time, as the
    // writes to the closed port fail.
    if (listening)
        listening->quit();
    if (waiting)
        waiting->quit();
}

void Runner::reopenLost() {
    // A port whose last characters still wait to be read counts as open: it is closed first.
    Trapped([&] { MSComm1.SetPortOpen(false); });
    MSComm1.SetDeviceMap({{1, pinned}});
    const double deadline = lostAtMs + double(options.reconnectMs);
    for (;;) {
        bool opened = false;
        try {
            OpenCommPort(MSComm1, modResorce::CommSet);
            opened = true;
        } catch (const std::exception &) {
            // Not back yet (or held by another program): tried again until the time is over.
        }
        if (opened)
            break;
        const double left = deadline - Seam::NowMs();
        if (left <= 0) {
            counts.withoutUnitMs += Seam::NowMs() - lostAtMs;
            if (firstFailedRound == 0)
                firstFailedRound = round;
            portLost(QStringLiteral("%1, and it did not return within %2 s")
                         .arg(lostReason)
                         .arg(double(options.reconnectMs) / 1000));
        }
        waitFor(qMax<qint64>(1, qMin<qint64>(ReconnectPollMs, qint64(std::ceil(left)))));
    }
    const double away = Seam::NowMs() - lostAtMs;
    counts.withoutUnitMs += away;
    ++counts.reconnects;
    lost = false;
    roundLost = true;
    // The device as the system names it now: a USB adapter may be back under another name.
    QString device = options.port;
    if (QString error; IsPortIdentity(pinned))
        ResolvePortIdentity(pinned, ListPorts(), device, error);
    events.Emit(RunEvent::Reconnected{device, away});
}
