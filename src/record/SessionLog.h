#pragma once
// The session record that both programs write: one line per event, each line a local time stamp
// (ISO 8601 with milliseconds and the UTC offset), one blank and the event's text. The file is
// opened for appending and every line is flushed as it is written, so a crash or a kill loses
// nothing that was already reported. One reader reads the logs of both programs.
//
//   2026-12-22T10:40:08.120+01:00 Start kxpz-demo 0.6
//   2026-12-22T10:40:08.123+01:00 Open /dev/ttyS0 9600,e,7,1
//   2026-12-22T10:40:09.004+01:00 SD:02 31 03 33
//   2026-12-22T10:40:09.095+01:00 RD:02 41 ... 03 10
//   2026-12-22T10:40:09.096+01:00 Status : Read response
//   2026-12-22T10:40:12.500+01:00 Close /dev/ttyS0
//   2026-12-22T10:40:12.501+01:00 End kxpz-demo

#include "TimeStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <utility>

namespace Record {

// The text of a line made safe for one line of a UTF-8 file: a backslash becomes "\\", CR "\r",
// LF "\n", tab "\t", any other control byte "\xHH"; bytes 0x80..0xFF are read as Latin-1.
QByteArray Escape(const QByteArray &text);

// The event texts, the same for both programs.
QByteArray Traffic(const QByteArray &mode, const QByteArray &bytes); // "SD:02 31 03 33"
QByteArray PortOpened(const QString &device, const QByteArray &settings);
QByteArray PortClosed(const QString &device);
// The first line a program writes, so that the sessions appended to one file stay apart and a
// file that takes no line is found before the session starts: "Start kxpz-demo 0.6".
QByteArray Started(const QString &program, const QString &version);

// A failed open, the device named first in the description: "Cannot open /dev/ttyUSB0: ...".
QByteArray OpenFailed(const QString &description);
// The last line a program writes when it ends: "End kxpz-demo".
QByteArray Ended(const QString &program);

// A whole line without its line break: stamp, blank, escaped text.
QByteArray Line(const QDateTime &when, const QByteArray &text);

class SessionLog {
public:
    // Opens path for appending, creating it when missing. On failure returns false and
    // Error() says why, naming the file.
    bool Open(const QString &path);
    bool IsOpen() const { return file.isOpen(); }
    // Appends one line stamped with the current time and flushes it to the system. Does
    // nothing when no log is open. On a failed write (a full disk, a file size limit) returns
    // false, takes back what part of the line was written, so that the file holds whole lines
    // only, and Error() names the file and the system's reason ("No space left on device").
    bool Write(const QByteArray &text);
    // Writes a line stamped with the given time (for callers that stamped the event earlier).
    bool Write(const QDateTime &when, const QByteArray &text);
    QString Error() const { return error; }
    void Close() { file.close(); }

    // Parts: from here on, when the next line would take the file past maxBytes, the file
    // becomes FILE.1 (FILE.1 FILE.2, up to FILE.keep, the oldest, which goes) and a new FILE
    // begins with "START, part P", START being the session's first line; a part that holds
    // only its first line takes the next line whatever its length. Only files this session
    // wrote are renamed or removed: false, with Error(), when the log is not a regular file
    // named by its path, or when one of FILE.1 to FILE.keep is there already.
    bool SetParts(qint64 maxBytes, int keep, const QByteArray &start);
    // Why the log could not begin its next part, once (empty: it could, or it was not due).
    // The lines then go on in the part they were in: none is lost.
    QString TakePartError() { return std::exchange(partError, QString()); }

private:
    bool newPart();
    QString partPath(int number) const;
    QFile file;
    QString name; // the path as given to Open
    QString error;
    qint64 size = 0;     // of the file written now, as this session has written it
    qint64 maxBytes = 0; // 0: one file, never renamed
    int keep = 0;
    int part = 1;         // the number of the part written now, from 1
    qint64 partStart = 0; // what the part held before this session's lines in it
    QByteArray start;
    QList<QPair<quint64, quint64>> ours; // device and inode of each file this session wrote
    QString partError;
};

} // namespace Record
