#pragma once
// The files the programs write their reports to: a regular file (or a new one) is replaced
// whole, by a complete new file renamed over it, so that the report that was there stays whole
// until the new one is; anything else (a FIFO, a device, /dev/stdout, /dev/fd/N) is written
// through and never replaced. A symbolic link is followed to its target.

#include <QByteArray>
#include <QString>

namespace Record {

// The open descriptor that path names (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), or -1 when it names none. Such a path is written through the descriptor
// itself, at its own offset: opened again it would start over at the beginning of a file, or
// not open at all (a socket).
int NamedDescriptor(const QString &path);

// Checks, before a run writes anything, that a report can later be written to path, and
// changes nothing there. False with error ("PATH: the system's reason") when it cannot.
bool CanWriteReport(const QString &path, QString &error);

// Writes the report: a regular or a new file is replaced atomically (a temporary file in the
// same folder, synced to the disk, renamed over it, with the old file's permissions), anything
// else is written through. False with error ("PATH: the system's reason") when any part fails;
// the file that was there is then untouched.
bool WriteReport(const QString &path, const QByteArray &data, QString &error);

} // namespace Record
