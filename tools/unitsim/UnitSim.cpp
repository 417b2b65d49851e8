#include "UnitSim.h"

#include "UnitFrame.h"

#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

UnitSim::UnitSim(const UnitConfig &config, int masterFd, QObject *parent)
    : QObject(parent), unit(config), fd(masterFd) {
    clock.start();
}

UnitSim::~UnitSim() {
    delete openReader;
    if (openWatch >= 0)
        ::close(openWatch);
}

void UnitSim::WatchOpens(const QByteArray &devicePath) {
    openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (openWatch < 0)
        return;
    if (::inotify_add_watch(openWatch, devicePath.constData(), IN_OPEN) < 0) {
        ::close(openWatch);
        openWatch = -1;
        return;
    }
    openReader = new QSocketNotifier(qintptr(openWatch), QSocketNotifier::Read);
    connect(openReader, &QSocketNotifier::activated, this, [this] {
        if (takeOpens())
            lineOpened();
    });
}

bool UnitSim::takeOpens() {
    if (openWatch < 0)
        return false;
    alignas(inotify_event) char events[4096];
    bool opened = false;
    while (::read(openWatch, events, sizeof events) > 0)
        opened = true;
    return opened;
}

QString UnitSim::LogLine(const UnitEvent &event) {
    return LogLine(event, QTime::currentTime());
}

QString UnitSim::LogLine(const UnitEvent &event, const QTime &at) {
    static const char *const kinds[] = {"recv", "send", "note"};
    QString line =
        at.toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + QLatin1String(kinds[event.kind]);
    if (!event.bytes.isEmpty())
        line += u' ' + UnitFrame::Hex(event.bytes);
    if (!event.note.isEmpty())
        line += (event.bytes.isEmpty() ? QStringLiteral(" ") : QStringLiteral("  ")) + event.note;
    return line;
}

void UnitSim::start() {
    if (reader)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    reader = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(reader, &QSocketNotifier::activated, this, &UnitSim::readLine);
    sendTimer = new QTimer(this);
    sendTimer->setSingleShot(true);
    sendTimer->setTimerType(Qt::PreciseTimer);
    connect(sendTimer, &QTimer::timeout, this, &UnitSim::sendDue);
    expireTimer = new QTimer(this);
    expireTimer->setSingleShot(true);
    expireTimer->setTimerType(Qt::PreciseTimer);
    connect(expireTimer, &QTimer::timeout, this, &UnitSim::expireDue);
}

void UnitSim::swipe() {
    take(unit.swipe(now()));
}

void UnitSim::lineOpened() {
    unit.lineOpened();
    emit logLine(LogLine({UnitEvent::Note, now(), {}, QStringLiteral("line opened")}));
}

void UnitSim::readLine() {
    QByteArray bytes;
    QTime heardAt; // when the first of the bytes came off the line
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (bytes.isEmpty())
                heardAt = QTime::currentTime();
            bytes.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // EIO: no one holds the slave open any more. Stop, or the notifier would spin.
            reader->setEnabled(false);
            emit logLine(LogLine({UnitEvent::Note, now(), {}, QStringLiteral("line closed")}));
            emit lineClosed();
        }
        break;
    }
    // An open of the line that came before these bytes is taken first (checked after the read:
    // a program opens before it writes, so its open is queued by the time its bytes are read),
    // so a fast program's first frame never meets the count of the opening before.
    if (takeOpens())
        lineOpened();
    if (!bytes.isEmpty())
        take(unit.receive(bytes, now()), heardAt);
}

void UnitSim::take(const UnitEvents &events, const QTime &at) {
    for (const UnitEvent &e : events) {
        if (e.kind == UnitEvent::Send)
            queue.append(e);
        else
            emit logLine(LogLine(e, at));
    }
    sendDue();
}

void UnitSim::sendDue() {
    while (!queue.isEmpty() && queue.first().atMs <= now()) {
        const UnitEvent e = queue.takeFirst();
        // Stamped before the bytes go out: however late this thread runs after the write, the
        // log never shows an answer to them as quicker than it was.
        const QTime sentAt = QTime::currentTime();
        write(e.bytes);
        emit logLine(LogLine(e, sentAt));
    }
    armTimers();
}

void UnitSim::expireDue() {
    take(unit.expire(now()));
}

void UnitSim::armTimers() {
    if (!sendTimer)
        return;
    if (queue.isEmpty())
        sendTimer->stop();
    else
        sendTimer->start(int(std::max<qint64>(0, queue.first().atMs - now())));
    if (const auto due = unit.deadline())
        expireTimer->start(int(std::max<qint64>(0, *due - now())));
    else
        expireTimer->stop();
}

void UnitSim::write(const QByteArray &bytes) {
    qsizetype done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else if (++stalls > 5) {
            // Nobody reads the line (the port is not open): the rest is lost, as on a real
            // wire, rather than holding up the event loop.
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

UnitSimThread::UnitSimThread(const UnitConfig &config, int masterFd)
    : unit(new UnitSim(config, masterFd)) {
    unit->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, unit, &UnitSim::start);
    thread.start();
}

UnitSimThread::~UnitSimThread() {
    // The notifier and timers must go on the thread that made them.
    QMetaObject::invokeMethod(
        unit, [u = unit] { delete u; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void UnitSimThread::swipe() {
    QMetaObject::invokeMethod(unit, &UnitSim::swipe);
}
