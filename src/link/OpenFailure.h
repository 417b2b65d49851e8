#pragma once
// Why a device could not be opened, worded for the operator: the device named first; when the
// user may not open it, the group to join if its membership gives access (never root's), or else
// the device's permissions; when another program holds it, that the unit is busy (and which
// program, where the system says it); for a path too long to exist, the system's reason.

#include "Failure.h"

#include <QByteArray>
#include <QString>

// The unit is busy: another program (or another client of its device server) holds it. Unlike
// any other open failure it may pass by itself, so a caller may wait and try again.
struct PortBusy : Failure {
    using Failure::Failure;
};

// device: the name the port was given; path: the file actually opened (the target of a link);
// reason: the system's text ("Permission denied"). busy: set when another program holds it.
QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason,
                            bool &busy);

// The PID of the program that holds the device at path, where the system says it: the lock
// that serial programs take, else the one other process with the device open; 0 when unknown.
qint64 DeviceHolder(const QString &path);

// A network port's open failed for why; words: what the server said before it closed. Throws
// PortBusy when those words say another client holds the port (ser2net: "Port already in
// use"), else a Failure with why.
[[noreturn]] void ThrowOpenFailure(const QString &why, const QByteArray &words);
