#include "MSComm.h"

#include "Failure.h"
#include "NetComm.h"
#include "OpenFailure.h"
#include "PortIdentity.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif
#ifdef Q_OS_UNIX
#include <poll.h>
#endif

MSComm::MSComm(QObject *parent) : QObject(parent) {
    connect(&port, &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(&port, &QSerialPort::errorOccurred, this, &MSComm::onError);
}

MSComm::~MSComm() {
    if (port.isOpen())
        port.close();
}

QString MSComm::DefaultDevice(qint16 number) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

QString MSComm::DeviceFor(qint16 number) const {
    return devices.value(number, DefaultDevice(number));
}

void MSComm::fail(const QString &fallback) {
    const QString text = port.error() != QSerialPort::NoError ? port.errorString() : fallback;
    port.clearError();
    throw Failure(text);
}

void MSComm::SetCommPort(qint16 number) {
    if (onNet && net->Opening())
        throw Failure(QStringLiteral("The port is still being opened"));
    if (PortOpen())
        throw Failure(QStringLiteral("Port already open"));
    if (number < 1)
        throw Failure(QStringLiteral("Invalid port number"));
    commPort = number;
}

MSComm::LineSettings MSComm::ParseSettings(const QByteArray &text) {
    const QList<QByteArray> fields = text.split(',');
    const auto invalid = [&] {
        return Failure(
            QStringLiteral("Invalid port settings: \"%1\"").arg(QString::fromLatin1(text)));
    };
    if (fields.size() != 4)
        throw invalid();
    bool ok = false;
    const int baud = fields[0].toInt(&ok);
    // Decimal digits only, the first not 0: toInt() alone also takes a sign and blanks.
    const bool digits = std::all_of(fields[0].cbegin(), fields[0].cend(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!ok || baud <= 0 || !digits || fields[0].startsWith('0'))
        throw invalid();
    LineSettings line{baud, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    if (fields[1] == "n")
        line.parity = QSerialPort::NoParity;
    else if (fields[1] == "o")
        line.parity = QSerialPort::OddParity;
    else if (fields[1] == "e")
        line.parity = QSerialPort::EvenParity;
    else if (fields[1] == "m")
        line.parity = QSerialPort::MarkParity;
    else if (fields[1] == "s")
        line.parity = QSerialPort::SpaceParity;
    else
        throw invalid();
    const int bits = fields[2].toInt(&ok);
    if (!ok || fields[2].size() != 1 || bits < 5 || bits > 8)
        throw invalid();
    line.dataBits = QSerialPort::DataBits(bits);
    if (fields[3] == "1")
        line.stopBits = QSerialPort::OneStop;
    else if (fields[3] == "1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (fields[3] == "2")
        line.stopBits = QSerialPort::TwoStop;
    else
        throw invalid();
    return line;
}

bool MSComm::isPseudoTerminal() const {
#ifdef Q_OS_LINUX
    struct stat info {};
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    return fstat(int(port.handle()), &info) == 0 && S_ISCHR(info.st_mode) &&
           major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
#else
    return false;
#endif
}

void MSComm::applySettings(const LineSettings &wanted) {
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

void MSComm::SetSettings(const QByteArray &text) {
    const LineSettings parsed = ParseSettings(text);
    if (onNet)
        net->SetSettings(text);
    else if (port.isOpen())
        applySettings(parsed);
    line = parsed;
    settings = text;
}

void MSComm::applyModemLine(bool isRts, bool on) {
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

void MSComm::SetRTSEnable(bool on) {
    rts = on;
    if (port.isOpen())
        applyModemLine(true, on);
}

void MSComm::SetDTREnable(bool on) {
    dtr = on;
    if (port.isOpen())
        applyModemLine(false, on);
}

void MSComm::SetRThreshold(qint16 count) {
    rThreshold = count;
    if (onNet)
        return net->SetRThreshold(count);
    if (count > 0 && port.isOpen() && port.bytesAvailable() > 0)
        scheduleReceive();
}

void MSComm::SetPortOpen(bool open) {
    if (!open) {
        if (onNet)
            net->SetPortOpen(false);
        if (port.isOpen()) {
            port.close();
            emit Closed(DeviceFor(commPort));
        }
        port.clearError();
        receivePending = false;
        return;
    }
    if (onNet && net->Opening())
        throw Failure(QStringLiteral("The port is still being opened"));
    if (PortOpen())
        throw Failure(QStringLiteral("Port already open"));
    // Whatever the previous open still has in the queue no longer applies.
    ++generation;
    lossPending = false;
    commEvent = 0;
    // The device itself, not a link to it: QSerialPort's lock, which tells a port that another
    // program holds, is named after the path it opens.
    const QString device = DeviceFor(commPort);
    onNet = false;
    if (IsNetworkDevice(device))
        return openNetwork(device);
    // A port named by identity is looked up now: the adapter may have moved since the start.
    QString local = device;
    if (QString error;
        IsPortIdentity(device) && !ResolvePortIdentity(device, ListPorts(), local, error))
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
        throw Failure(DescribeOpenFailure(device, path, reason));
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
    emit Opened(device, settings);
}

void MSComm::Output(const QByteArray &bytes) {
    if (onNet)
        return net->Output(bytes);
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (bytes.isEmpty())
        return;
    if (port.write(bytes) != bytes.size())
        fail(QStringLiteral("The port refused the write"));
    // Hand them to the driver now, without waiting: QSerialPort would otherwise hold them until
    // the event loop runs, and a close before that would drop them.
    port.flush();
}

void MSComm::pollDriver() {
    // Takes what the driver holds now, not only what the event loop has read so far. Finding
    // nothing is reported by QSerialPort as a timeout, which is no error of this service.
    if (!port.waitForReadyRead(0) && port.error() == QSerialPort::TimeoutError)
        port.clearError();
}

QByteArray MSComm::Input() {
    if (onNet)
        return net->Input();
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    pollDriver();
    return inputLen > 0 ? port.read(inputLen) : port.readAll();
}

qint16 MSComm::InBufferCount() {
    if (onNet)
        return net->InBufferCount();
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    pollDriver();
    return qint16(qMin<qint64>(port.bytesAvailable(), 32767));
}

void MSComm::onReadyRead() {
    if (rThreshold > 0)
        scheduleReceive();
}

void MSComm::scheduleReceive() {
    if (receivePending)
        return;
    receivePending = true;
    QMetaObject::invokeMethod(this, &MSComm::deliverReceive, Qt::QueuedConnection);
}

void MSComm::deliverReceive() {
    receivePending = false;
    // Characters that a running gathering already took, or that wait while receive events
    // are off, raise nothing; turning the threshold back on raises the event for them.
    if (!port.isOpen() || rThreshold <= 0 || port.bytesAvailable() <= 0)
        return;
    commEvent = CommEvReceive;
    emit OnComm();
}

void MSComm::postEvent(qint16 code) {
    const quint32 open = generation;
    QMetaObject::invokeMethod(
        this,
        [this, code, open] {
            if (open != generation || !port.isOpen())
                return;
            commEvent = code;
            emit OnComm();
        },
        Qt::QueuedConnection);
}

void MSComm::onError(QSerialPort::SerialPortError error) {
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
        reportLoss();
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

bool MSComm::hungUp() const {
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

void MSComm::reportLoss() {
    // A hung-up line keeps reporting read errors without end and the port would stay open.
    // Close it from the queue, so QSerialPort is not closed inside its own notification (the
    // queue runs before the next read notification, so the spin ends there); report it once.
    if (lossPending)
        return;
    lossPending = true;
    // The library's text here is whatever errno the failed read left ("Resource temporarily
    // unavailable"), which tells the operator nothing; name the device instead.
    const QString description = QStringLiteral("The device %1 went away").arg(DeviceFor(commPort));
    const quint32 lostOpen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, description, lostOpen] {
            if (lostOpen != generation || !port.isOpen())
                return;
            port.close();
            port.clearError();
            emit Closed(DeviceFor(commPort));
            receivePending = false;
            commEvent = CommEventDeviceLost;
            emit OnComm();
            emit DeviceLost(description);
        },
        Qt::QueuedConnection);
}
