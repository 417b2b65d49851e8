#pragma once
// kxpz-sim's command line.

#include "UnitModel.h"

#include <QString>
#include <QStringList>

struct SimOptions {
    UnitConfig unit;
    QString link;          // make this path a symbolic link to the unit's line
    double swipeEvery = 0; // seconds; 0: only on Enter
    int swipePhaseMs = -1; // the first periodic swipe this long after the start; -1: random
    int tcpPort = -1;      // listen on 127.0.0.1:tcpPort as well (0: any free port); -1: no
    bool help = false;
    bool version = false;
    QString error; // non-empty: the arguments were malformed
};

// Parses the arguments (without the program name).
SimOptions ParseSimOptions(const QStringList &arguments);
QString SimHelp();
