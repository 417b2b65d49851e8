#pragma once
// One way of reaching a port (the local device, a network port): a SerialService of its own,
// which MSComm holds as the transport its device string chose. The properties every transport
// keeps alike and the events they raise live here once: OnComm is always raised from the event
// queue, never inside the device's own notification (QSerialPort does not announce bytes that
// arrive while a readyRead slot is still running, and the receive handler runs nested event
// loops); a lost device closes the port once and is reported once.

#include "LineSettings.h"
#include "PortAddress.h"
#include "SerialService.h"

#include <QObject>
#include <QString>

class CommTransport : public QObject, public SerialService {
    Q_OBJECT
public:
    explicit CommTransport(QObject *parent = nullptr) : QObject(parent) {}

    // The port the next open opens, as the port number maps it: its scheme chose this
    // transport.
    void SetAddress(const PortAddress &to) { address = to; }
    const PortAddress &Address() const { return address; }
    QString Device() const { return address.text; }
    // Whether an open is under way (a network port connecting or negotiating).
    virtual bool Opening() const { return false; }
    // For a forwarder only (the tap), never the engine: whether this transport raises Arrived,
    // and what its library has read so far, taken without asking the driver again (on a
    // pseudo-terminal that asking also waits for the tty's flush work). Elsewhere it is Input.
    virtual bool RaisesArrived() const { return false; }
    virtual QByteArray TakeArrived() { return Input(); }
    // Whether the device holds the line now (a network server's flow control): what Output
    // takes waits until it is handed on (Handed) or dropped (HeldDropped).
    virtual bool LineHeld() const { return false; }
    // Drops what waits for the line, without HeldDropped: what it belonged to has ended.
    virtual void DropHeld() {}
    // Takes over the properties another transport held, as a newly chosen transport does.
    void TakeProperties(const CommTransport &from);

    void SetCommPort(qint16 port) override;
    qint16 CommPort() const override { return commPort; }
    QByteArray Settings() const override { return settings; }
    void SetRThreshold(qint16 count) override;
    qint16 RThreshold() const override { return rThreshold; }
    void SetRTSEnable(bool on) override;
    void SetDTREnable(bool on) override;
    void SetPortOpen(bool open) override;
    // While a lost port's last characters wait to be read it still counts as open, so that a
    // reception under way takes them; it is closed, and the loss reported, once they are read.
    bool PortOpen() const final { return lost ? waiting() > 0 : deviceOpen(); }
    void SetInputLen(qint16 count) override { inputLen = qMax<qint16>(count, 0); }
    qint16 InputLen() const override { return inputLen; }
    qint16 CommEvent() const override { return commEvent; }

signals:
    void OnComm();
    // Raised inside the device's own read notification, before OnComm is scheduled, where
    // RaisesArrived: for a forwarder that passes bytes on at once and runs no nested event
    // loop. The engine listens to OnComm alone.
    void Arrived();
    // The device went away while open; the port is closed. Raised once, from the event queue.
    void DeviceLost(const QString &description);
    // An open port was closed: by SetPortOpen(false), or (before OnComm and DeviceLost) because
    // the device went away.
    void Closed();
    // Something the line reported on its own (a framing error, a dropped carrier), worded for
    // the monitor and the record.
    void LineEvent(const QString &text);
    // Every report of line errors, each one as it comes (LineEvent gathers repeats): its bits
    // as ComPortClient::LineError names them.
    void LineErrors(quint8 errors);
    // What Output held while the line was held went to the device at last, or was dropped
    // because the line was not released within the answer time.
    void Handed();
    void HeldDropped();

protected:
    // Opens Device() with the properties held; a failure throws and leaves the port closed.
    virtual void open() = 0;
    // Whether the device is open.
    virtual bool deviceOpen() const = 0;
    // Closes the port in order, if it is open.
    virtual void close() = 0;
    // The device went away: takes what it still holds into the characters that wait, and
    // closes it. Input serves those characters until the loss is reported.
    virtual void release() = 0;
    // Closes the port for good after a loss, forgetting what still waits.
    virtual void drop() = 0;
    // The characters that wait to be read, as far as known without asking the device.
    virtual qint64 waiting() const = 0;
    // Sets RTS (rts) or DTR on the open port.
    virtual void applyModemLine(bool rts, bool on) = 0;

    // Raises the receive event from the queue, once for all characters that wait until then.
    void scheduleReceive();
    // Raises OnComm with this event code from the queue, unless the port was closed meanwhile.
    void postEvent(qint16 code);
    // Closes the port from the queue and reports the loss, once for this open: after the
    // characters that came before it have been read and the reception under way has ended, so
    // that they are shown before the loss.
    void reportLoss(const QString &description);
    // Whether the device went away and the loss waits to be reported.
    bool Lost() const { return lost; }
    // The loss, as it will be reported.
    QString LossDescription() const { return lossDescription; }

    qint16 commPort = 1;
    QByteArray settings = LineSettingsString(DefaultLine());
    qint16 rThreshold = 0;
    qint16 inputLen = 0;
    bool rts = false;
    bool dtr = false;
    qint16 commEvent = 0;
    bool receivePending = false;
    quint32 generation = 0; // counts opens, so a stale report cannot touch a new open

private:
    void deliverReceive();
    void settleLoss();
    void finishLoss();

    PortAddress address;
    bool lossPending = false;
    bool lost = false;
    QString lossDescription;
    int receiving = 0; // receive events being handled (the handler runs nested event loops)
};
