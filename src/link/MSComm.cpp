#include "MSComm.h"

#include "Failure.h"

#include <QMetaObject>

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
    if (port.isOpen())
        throw Failure(QStringLiteral("Port already open"));
    if (number < 1)
        throw Failure(QStringLiteral("Invalid port number"));
    commPort = number;
}

MSComm::LineSettings MSComm::parseSettings(const QByteArray &text) {
    const QList<QByteArray> fields = text.split(',');
    const auto invalid = [&] {
        return Failure(
            QStringLiteral("Invalid port settings: \"%1\"").arg(QString::fromLatin1(text)));
    };
    if (fields.size() != 4)
        throw invalid();
    bool ok = false;
    const int baud = fields[0].toInt(&ok);
    if (!ok || baud <= 0 || fields[0].startsWith('+') || fields[0].startsWith('0'))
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

void MSComm::applySettings(const LineSettings &wanted) {
    if (!port.setBaudRate(wanted.baud) || !port.setParity(wanted.parity) ||
        !port.setDataBits(wanted.dataBits) || !port.setStopBits(wanted.stopBits) ||
        !port.setFlowControl(QSerialPort::NoFlowControl))
        fail(QStringLiteral("The port refused the settings"));
}

void MSComm::SetSettings(const QByteArray &text) {
    const LineSettings parsed = parseSettings(text);
    if (port.isOpen())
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
    if (count > 0 && port.isOpen() && port.bytesAvailable() > 0)
        scheduleReceive();
}

void MSComm::SetPortOpen(bool open) {
    if (!open) {
        if (port.isOpen())
            port.close();
        port.clearError();
        receivePending = false;
        return;
    }
    if (port.isOpen())
        throw Failure(QStringLiteral("Port already open"));
    port.setPortName(DeviceFor(commPort));
    port.clearError();
    if (!port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("The port could not be opened"));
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
    commEvent = 0;
    lossPending = false;
    ++generation;
}

void MSComm::Output(const QByteArray &bytes) {
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (bytes.isEmpty())
        return;
    if (port.write(bytes) != bytes.size())
        fail(QStringLiteral("The port refused the write"));
}

QByteArray MSComm::Input() {
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    pullWaiting();
    return port.readAll();
}

qint16 MSComm::InBufferCount() {
    if (!port.isOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    pullWaiting();
    return qint16(qMin<qint64>(port.bytesAvailable(), 32767));
}

void MSComm::pullWaiting() {
    // Takes what the driver holds now, not only what the event loop has already announced.
    if (!port.waitForReadyRead(0) && port.error() == QSerialPort::TimeoutError)
        port.clearError();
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

void MSComm::onError(QSerialPort::SerialPortError error) {
    // A timed-out poll for waiting characters and a missing modem line are not line events.
    if (error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError ||
        error == QSerialPort::TimeoutError || !port.isOpen())
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) {
        commEvent = qint16(CommEventError + int(error));
        QMetaObject::invokeMethod(this, &MSComm::OnComm, Qt::QueuedConnection);
        return;
    }
    // A hung-up line keeps reporting read errors without end; close it once, from the queue,
    // so QSerialPort is not closed inside its own notification.
    if (lossPending)
        return;
    lossPending = true;
    const QString description = port.errorString();
    const quint32 lostOpen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, description, lostOpen] {
            if (lostOpen != generation || !port.isOpen())
                return;
            port.close();
            port.clearError();
            receivePending = false;
            commEvent = CommEventDeviceLost;
            emit OnComm();
            emit DeviceLost(description);
        },
        Qt::QueuedConnection);
}
