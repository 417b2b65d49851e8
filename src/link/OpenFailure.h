#pragma once
// Why a device could not be opened, worded for the operator: the device named first; when the
// user may not open it, the group to join if its membership gives access (never root's), or else
// the device's permissions; when another program holds it, that it is in use; for a path too
// long to exist, the system's reason.

#include <QString>

// device: the name the port was given; path: the file actually opened (the target of a link);
// reason: the system's text ("Permission denied").
QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason);
