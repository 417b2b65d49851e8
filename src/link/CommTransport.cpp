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
    if (lost)
        return settleLoss(); // turned back on: the reception under way has ended
    if (count > 0 && PortOpen() && waiting() > 0)
        scheduleReceive();
}

void CommTransport::SetRTSEnable(bool on) {
    rts = on;
    if (PortOpen() && !lost)
        applyModemLine(true, on);
}

void CommTransport::SetDTREnable(bool on) {
    dtr = on;
    if (PortOpen() && !lost)
        applyModemLine(false, on);
}

void CommTransport::SetPortOpen(bool open) {
    if (!open) {
        receivePending = false;
        // A lost port whose loss is not reported yet is still open for those who hold it.
        const bool wasOpen = lost || PortOpen();
        if (lost) {
            // Closed before the loss was reported: what still waited goes with it.
            lost = false;
            drop();
        }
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
    lost = false;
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
        return settleLoss();
    const qint64 before = waiting();
    commEvent = CommEvReceive;
    ++receiving;
    emit OnComm();
    --receiving;
    // A handler that takes nothing would otherwise hold a lost port open for ever.
    if (lost && waiting() >= before)
        return finishLoss();
    settleLoss();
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
            release();
            lost = true;
            lossDescription = description;
            settleLoss();
        },
        Qt::QueuedConnection);
}

void CommTransport::settleLoss() {
    if (!lost)
        return;
    // The last characters first: a receive event for them, or the reception under way (the
    // receive handler turns receive events off while it gathers) takes them.
    const bool gathering = receiving > 0 && rThreshold <= 0;
    if (waiting() > 0 && rThreshold > 0)
        return scheduleReceive();
    if (gathering)
        return; // reported when it ends and turns receive events back on
    finishLoss();
}

void CommTransport::finishLoss() {
    if (!lost)
        return;
    lost = false;
    drop();
    receivePending = false;
    commEvent = CommEventDeviceLost;
    emit Closed();
    emit OnComm();
    emit DeviceLost(lossDescription);
}
