#pragma once
// A unit behind a serial device server: "tcp://HOST:PORT" carries the line's bytes and nothing
// else; "rfc2217://HOST:PORT" is Telnet with the COM port option, which also sets the server's
// line. HOST is a name, an IPv4 address or an IPv6 address in brackets.

#include <QString>
#include <QtGlobal>

struct NetTarget {
    enum class Mode { Raw, Rfc2217 };
    Mode mode = Mode::Raw;
    QString host; // without brackets
    quint16 port = 0;

    // "HOST:PORT" as the operator wrote it (an IPv6 address in brackets).
    QString Name() const;
};

// Whether a device string is meant as a network port: it begins with a URL scheme (SCHEME://),
// well formed or not, so that one of another scheme (telnet://) is refused as malformed rather
// than opened as a path.
bool IsNetworkDevice(const QString &device);

// Parses a network port. On a malformed string returns false and says in error what is wrong.
bool ParseNetTarget(const QString &device, NetTarget &target, QString &error);
