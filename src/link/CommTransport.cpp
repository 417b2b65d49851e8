#include "CommTransport.h"

#include "Failure.h"

#include <QMetaObject>

void CommTransport::TakeProperties(const CommTransport &from) {
    commPort = from.commPort;
    settings = from.settings;
    rThreshold = from.rThreshold;
    inputLen = from.inputLen;
    rts = from.rts;
    dtr = from.dtr;
}

void CommTransport::SetCommPort(qint16 number) {
    if (Opening())
        throw Failure(QStringLiteral("The port is still being opened"));
    if (PortOpen())
        throw Failure(QStringLiteral("Port already open"));
    if (number < 1)
        throw Failure(QStringLiteral("Invalid port number"));
    commPort = number;
}

void CommTransport::SetRThreshold(qint16 count) {
    rThreshold = count;
    if (count > 0 && PortOpen() && waiting() > 0)
        scheduleReceive();
}

void CommTransport::SetRTSEnable(bool on) {
    rts = on;
    if (PortOpen())
        applyModemLine(true, on);
}

void CommTransport::SetDTREnable(bool on) {
    dtr = on;
    if (PortOpen())
        applyModemLine(false, on);
}

void CommTransport::SetPortOpen(bool open) {
    if (!open) {
        receivePending = false;
        const bool wasOpen = PortOpen();
        close();
        if (wasOpen)
            emit Closed();
        return;
    }
    if (Opening())
        throw Failure(QStringLiteral("The port is still being opened"));
    if (PortOpen())
        throw Failure(QStringLiteral("Port already open"));
    // Whatever the previous open still has in the queue no longer applies.
    ++generation;
    lossPending = false;
    commEvent = 0;
    this->open();
}

void CommTransport::scheduleReceive() {
    if (receivePending)
        return;
    receivePending = true;
    QMetaObject::invokeMethod(this, &CommTransport::deliverReceive, Qt::QueuedConnection);
}

void CommTransport::deliverReceive() {
    receivePending = false;
    // Characters that a running gathering already took, or that wait while receive events
    // are off, raise nothing; turning the threshold back on raises the event for them.
    if (!PortOpen() || rThreshold <= 0 || waiting() <= 0)
        return;
    commEvent = CommEvReceive;
    emit OnComm();
}

void CommTransport::postEvent(qint16 code) {
    const quint32 open = generation;
    QMetaObject::invokeMethod(
        this,
        [this, code, open] {
            if (open != generation || !PortOpen())
                return;
            commEvent = code;
            emit OnComm();
        },
        Qt::QueuedConnection);
}

void CommTransport::reportLoss(const QString &description) {
    // Closed from the queue, not inside the device's own notification (which may repeat
    // without end until then: the queue runs before the next one); reported once.
    if (lossPending)
        return;
    lossPending = true;
    const quint32 lostOpen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, description, lostOpen] {
            if (lostOpen != generation || !PortOpen())
                return;
            drop();
            receivePending = false;
            commEvent = CommEventDeviceLost;
            emit Closed();
            emit OnComm();
            emit DeviceLost(description);
        },
        Qt::QueuedConnection);
}
