#pragma once
// kxpz-run's command line.

#include <QString>
#include <QStringList>

struct RunOptions {
    QString port;                    // the device of Comm 1, as kxpz-demo --comm 1=DEVICE
    QString tap;                     // --tap DEVICE: the controller's port (--port: the unit's)
    QString listenController;        // --listen-controller DEVICE: the controller's direction
    QString listenUnit;              // --listen-unit DEVICE: the unit's direction
    QString settings = "9600,e,7,1"; // the window's start-up line settings
    int bcc = 1;                     // BCC length: 1 one byte, 2 two hex digits and CR
    QString script;                  // --script FILE, "-" for standard input
    QStringList steps;               // STEP arguments
    bool jsonl = false;              // --format jsonl
    bool ascii = false;              // --ascii
    QString log;                     // --log FILE
    bool listPorts = false;
    bool help = false;
    bool version = false;
    bool Tapping() const { return !tap.isEmpty() || !listenController.isEmpty(); }
    QString error; // non-empty: a usage error, said in words

    // The link settings of --settings, checked: the values the window's menus offer.
    qint16 baudRate = 9600;
    quint8 parity = 2; // 0 none, 1 odd, 2 even
    quint8 dataBits = 7;
    quint8 stopBits = 1;
};

// Parses the arguments (the program name first, as QCoreApplication::arguments gives them).
RunOptions ParseRunOptions(const QStringList &arguments);

// The text that --help prints: the options, the step syntax and examples.
QString RunHelp();
