#include "LocalComm.h"

#include "Failure.h"
#include "OpenFailure.h"
#include "PortIdentity.h"
#include "Quoted.h"

#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif
#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

LocalComm::LocalComm(QObject *parent) : CommTransport(parent) {
    connect(&port, &QSerialPort::readyRead, this, &LocalComm::onReadyRead);
    connect(&port, &QSerialPort::errorOccurred, this, &LocalComm::onError);
}

LocalComm::~LocalComm() {
    if (port.isOpen())
        port.close();
}

void LocalComm::fail(const QString &fallback) {
    const QString text = port.error() != QSerialPort::NoError ? port.errorString() : fallback;
    port.clearError();
    throw Failure(text);
}

bool LocalComm::isPseudoTerminal() const {
#ifdef Q_OS_LINUX
    struct stat info {};
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    return fstat(int(port.handle()), &info) == 0 && S_ISCHR(info.st_mode) &&
           major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
#else
    return false;
#endif
}

void LocalComm::applySettings(const LineSettings &wanted) {
    if (!port.setBaudRate(wanted.baud) || !port.setStopBits(wanted.stopBits) ||
        !port.setFlowControl(QSerialPort::NoFlowControl))
        fail(QStringLiteral("The port refused the settings"));
    // A pseudo-terminal has no character framing: the kernel keeps it at 8 bits without parity
    // and QSerialPort reports the refused change. Its bytes pass unchanged, so that is no
    // failure there; on any other device a refused size or parity still fails.
    const bool sized = port.setDataBits(wanted.dataBits);
    const bool parity = port.setParity(wanted.parity);
    if (sized && parity)
        return;
    if (port.error() == QSerialPort::UnsupportedOperationError && isPseudoTerminal()) {
        port.clearError();
        return;
    }
    fail(QStringLiteral("The port refused the settings"));
}

void LocalComm::SetSettings(const QByteArray &text) {
    const LineSettings parsed = ParseLineSettings(text);
    if (port.isOpen())
        applySettings(parsed);
    line = parsed;
    settings = text;
}

void LocalComm::applyModemLine(bool isRts, bool on) {
    const bool done = isRts ? port.setRequestToSend(on) : port.setDataTerminalReady(on);
    if (done)
        return;
    // A pseudo-terminal, or an adapter without modem lines, has no RTS or DTR: not a failure.
    if (port.error() == QSerialPort::UnsupportedOperationError) {
        port.clearError();
        return;
    }
    fail(QStringLiteral("The port refused the modem line"));
}

void LocalComm::close() {
    if (port.isOpen())
        port.close();
    port.clearError();
}

void LocalComm::release() {
    tail = port.readAll();
    port.close();
    port.clearError();
}

PortScheme LocalComm::IdentityScheme() {
    return {QStringLiteral("usb:"), QStringLiteral("usb:VID:PID"),
            [](const QString &device, PortAddress &address) {
                address.kind = PortAddress::Kind::Identity;
                return ParsePortIdentity(device, address.identity, address.error);
            },
            &LocalComm::Make};
}

void LocalComm::drop() {
    tail.clear();
    if (port.isOpen())
        port.close();
    port.clearError();
}

void LocalComm::open() {
    // The settings taken over from another transport apply here too.
    line = ParseLineSettings(settings);
    // The device itself, not a link to it: QSerialPort's lock, which tells a port that another
    // program holds, is named after the path it opens.
    const QString device = Device();
    if (!Address().Valid())
        throw Failure(Address().error);
    // A port named by identity is looked up now: the adapter may have moved since the start.
    QString local = Address().path;
    if (QString error; Address().kind == PortAddress::Kind::Identity &&
                       !ResolvePortIdentity(Address().identity, device, ListPorts(), local, error))
        throw Failure(error);
    const QString target = QFileInfo(local).canonicalFilePath();
    const QString path = target.isEmpty() ? local : target;
    port.setPortName(path);
    port.clearError();
    if (!port.open(QIODevice::ReadWrite)) {
        const QString reason = port.error() != QSerialPort::NoError
                                   ? port.errorString()
                                   : QStringLiteral("The port could not be opened");
        port.clearError();
        bool busy = false;
        const QString text = DescribeOpenFailure(device, path, reason, busy);
        if (busy)
            throw PortBusy(text);
        throw Failure(text);
    }
    try {
        applySettings(line);
        if (rts)
            applyModemLine(true, true);
        if (dtr)
            applyModemLine(false, true);
    } catch (...) {
        port.close();
        throw;
    }
}

void LocalComm::Output(const QByteArray &bytes) {
    if (Lost() && PortOpen())
        throw Failure(LossDescription());
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (bytes.isEmpty())
        return;
    qsizetype taken = 0;
#ifdef Q_OS_UNIX
    // With nothing queued before them, the driver takes the bytes here as a rule. Written past
    // QSerialPort, they cost no write notification, which would wake the event loop twice more
    // (on and off again); an ACK a frame makes that count. What the driver does not take, or a
    // write that fails, goes to QSerialPort as before, which queues it or reports the error.
    if (port.bytesToWrite() == 0) {
        const ssize_t n = ::write(int(port.handle()), bytes.constData(), size_t(bytes.size()));
        if (n == bytes.size())
            return;
        taken = n > 0 ? qsizetype(n) : 0;
    }
#endif
    const QByteArray rest = bytes.mid(taken);
    if (port.write(rest) != rest.size())
        fail(QStringLiteral("The port refused the write"));
    // Hand them to the driver now, without waiting: QSerialPort would otherwise hold them until
    // the event loop runs, and a close before that would drop them.
    port.flush();
}

void LocalComm::pollDriver() {
    // Takes what the driver holds now, not only what the event loop has read so far. Finding
    // nothing is reported by QSerialPort as a timeout, which is no error of this service.
#ifdef Q_OS_UNIX
    // Nothing waiting (the common case: asked at the end of every quiet time) is told by one
    // call; QSerialPort's own look takes several. A line gone away is left to its look.
    int waiting = 0;
    if (::ioctl(int(port.handle()), FIONREAD, &waiting) == 0 && waiting == 0)
        return;
#endif
    if (!port.waitForReadyRead(0) && port.error() == QSerialPort::TimeoutError)
        port.clearError();
}

QByteArray LocalComm::Input() {
    if (!PortOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (!port.isOpen()) { // lost: what it had read
        const QByteArray out = tail.left(inputLen > 0 ? inputLen : tail.size());
        tail.remove(0, out.size());
        return out;
    }
    pollDriver();
    return inputLen > 0 ? port.read(inputLen) : port.readAll();
}

QByteArray LocalComm::TakeArrived() {
    if (!port.isOpen()) // lost: what it had read, as Input serves it
        return Input();
    return port.readAll();
}

qint16 LocalComm::InBufferCount() {
    if (!PortOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (!port.isOpen())
        return qint16(qMin<qsizetype>(tail.size(), 32767));
    pollDriver();
    return qint16(qMin<qint64>(port.bytesAvailable(), 32767));
}

void LocalComm::onReadyRead() {
    emit Arrived();
    if (rThreshold > 0)
        scheduleReceive();
}

void LocalComm::onError(QSerialPort::SerialPortError error) {
    if (!port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
        if (!hungUp()) {
            // A read notification that found its characters already taken by a poll of the
            // driver: a raw line reads 0 bytes then, and the library reports whatever errno
            // was left over. The line is still there; reading goes on (setting the buffer size
            // turns the read notification back on where the library turned it off).
            port.clearError();
            port.setReadBufferSize(port.readBufferSize());
            return;
        }
        // A hung-up line keeps reporting read errors without end. The library's text here is
        // whatever errno the failed read left ("Resource temporarily unavailable"), which tells
        // the operator nothing; name the device instead.
        reportLoss(QStringLiteral("The device %1 went away").arg(Quoted(Device(), false)));
        return;
    case QSerialPort::WriteError:
        postEvent(qint16(CommEventError + int(error)));
        return;
    default:
        // The failures of the service's own calls reach their callers as a Failure; a poll
        // that finds nothing waiting is no event.
        return;
    }
}

bool LocalComm::hungUp() const {
#ifdef Q_OS_UNIX
    // A line that went away reports a hang-up or an error to poll(); one that is still there
    // reports at most that characters wait.
    pollfd p{int(port.handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}
