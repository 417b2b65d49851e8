#pragma once
// The command line's mapping of port numbers to devices: --comm N=DEVICE, N from 1 to 4.

#include <QMap>
#include <QString>
#include <QStringList>

struct PortMapResult {
    QMap<qint16, QString> devices;
    bool help = false;
    bool listPorts = false; // --list-ports
    QString error;          // non-empty: the arguments were malformed
};

// Parses the program's arguments (without the program name).
PortMapResult ParsePortArguments(const QStringList &arguments);

// The text that --help prints.
QString PortArgumentsHelp();
