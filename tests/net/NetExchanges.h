#pragma once
// The frames of the exchanges that the network tests repeat over every kind of port, written
// out independently of the codec: what the window sends, what the simulated unit answers, and
// the monitor lines and status that follow. Every catalogue frame is in tests/support/FrameTable.h.

#include "ReferenceFrame.h"
#include "UnitModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace frames {

using reference::frame;

inline QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// One command as the operator sends it.
struct Step {
    int row;           // row of the command list
    QString writeData; // the write-data box (lines), for Write
    QByteArray sent;   // the frame on the line
    QByteArray answer; // the unit's answer
    QString status;    // the message line afterwards
};

// Read, Write with the lines of data, Read: the Read after the Write returns the written data.
inline QList<Step> ReadWriteRead(const QString &lines) {
    QByteArray joined = lines.toLatin1();
    if (joined.endsWith('\n'))
        joined.chop(1);
    joined.replace('\n', '\x1f');
    const QByteArray card = UnitConfig::DefaultCard();
    return {
        {1, QString(), frame("1"), frame("A" + card), QStringLiteral("Status : Read response")},
        {2, lines, frame("3" + joined), frame("C" + joined),
         QStringLiteral("Status : Write verify response")},
        {1, QString(), frame("1"), frame("A" + joined), QStringLiteral("Status : Read response")},
    };
}

} // namespace frames
