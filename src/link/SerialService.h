#pragma once
// The operations of the serial port service that the system uses. A failing operation throws a
// Failure whose description comes from the operating system or the port library.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Event codes reported by CommEvent.
enum : qint16 {
    CommEvReceive = 2,          // characters were received
    CommEventDeviceLost = 1100, // the device went away; the port has been closed
    CommEventError = 1000,      // 1000 + the port library's error code, for a failed write
};

class SerialService {
public:
    virtual ~SerialService() = default;

    virtual void SetCommPort(qint16 port) = 0;
    virtual qint16 CommPort() const = 0;
    virtual void SetSettings(const QByteArray &settings) = 0;
    virtual QByteArray Settings() const = 0;
    virtual void SetRThreshold(qint16 count) = 0;
    virtual qint16 RThreshold() const = 0;
    virtual void SetRTSEnable(bool on) = 0;
    virtual void SetDTREnable(bool on) = 0;
    virtual void SetPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    virtual void Output(const QByteArray &bytes) = 0;
    virtual QByteArray Input() = 0;
    // The most characters one Input takes (0: all that wait); the rest stay waiting, and a
    // receive event is raised for them as for any characters that wait.
    virtual void SetInputLen(qint16 count) = 0;
    virtual qint16 InputLen() const = 0;
    virtual qint16 InBufferCount() = 0;
    // The characters Output took that the system has not taken yet (the library still holds
    // them): what a writer that must not grow without bound waits for. 0 where none are held.
    virtual qint64 OutBufferCount() const { return 0; }
    virtual qint16 CommEvent() const = 0;
};
