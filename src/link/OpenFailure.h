#pragma once
// Why a device could not be opened, worded for the operator: the device named first, and when
// the user may not open it, the group that owns it and that membership of it gives access; for
// a path too long to exist, the system's reason.

#include <QString>

// device: the name the port was given; path: the file actually opened (the target of a link);
// reason: the system's text ("Permission denied").
QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason);
