#pragma once
// kxpz-demo's command line: the mapping of port numbers to devices (--comm N=DEVICE, N from 1
// to 4), the session log, --version and --help; Qt's own options are set apart for the toolkit.

#include <QMap>
#include <QString>
#include <QStringList>

struct PortMapResult {
    QMap<qint16, QString> devices;
    bool help = false;
    bool version = false;
    bool listPorts = false;  // --list-ports
    QString log;             // --log FILE; empty: no session log
    bool reconnect = false;  // --reconnect: a lost port reopens once its device is back
    QStringList qtArguments; // Qt's own options with their values, in their order
    QString error;           // non-empty: the arguments were malformed
};

// Parses the program's arguments (without the program name).
PortMapResult ParsePortArguments(const QStringList &arguments);

// The text that --help prints.
QString PortArgumentsHelp();
