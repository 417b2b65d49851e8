#include "SessionLog.h"

#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Record {

QByteArray Escape(const QByteArray &text) {
    static const char hex[] = "0123456789ABCDEF";
    // Written through a pointer into room for the longest form (four bytes for one), then cut
    // to size: this runs for every line, and appending a character at a time costs some ten
    // times as much.
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    char *at = out.data();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            *at++ = c;
        } else if (byte >= 0x80) {
            *at++ = char(0xC0 | byte >> 6);
            *at++ = char(0x80 | (byte & 0x3F));
        } else {
            *at++ = '\\';
            switch (c) {
            case '\\':
                *at++ = '\\';
                break;
            case '\r':
                *at++ = 'r';
                break;
            case '\n':
                *at++ = 'n';
                break;
            case '\t':
                *at++ = 't';
                break;
            default:
                *at++ = 'x';
                *at++ = hex[byte >> 4];
                *at++ = hex[byte & 0xF];
            }
        }
    }
    out.truncate(at - out.constData());
    return out;
}

QByteArray Traffic(const QByteArray &mode, const QByteArray &bytes) {
    // The monitor's HEX view of the same bytes, so that a log line equals the monitor's line.
    return mode + bytes.toHex(' ').toUpper();
}

QByteArray PortOpened(const QString &device, const QByteArray &settings) {
    // Event texts are 8-bit like the line's; Escape writes them to the file as UTF-8.
    return "Open " + device.toLatin1() + ' ' + settings;
}

QByteArray PortClosed(const QString &device) {
    return "Close " + device.toLatin1();
}

QByteArray Started(const QString &program, const QString &version) {
    return "Start " + program.toUtf8() + ' ' + version.toUtf8();
}

QByteArray OpenFailed(const QString &description) {
    return "Cannot open " + description.toLatin1();
}

QByteArray Ended(const QString &program) {
    return "End " + program.toUtf8();
}

QByteArray Line(const QDateTime &when, const QByteArray &text) {
    return TimeStamp(when) + ' ' + Escape(text);
}

bool SessionLog::Open(const QString &path) {
    file.close();
    // Opened here for appending, so that a device (/dev/full, a pipe) is taken as it is: QFile
    // would try to seek to its end.
    // /dev/stdout and /dev/fd/N are the descriptor itself, at its own offset: opened again a
    // file would be written from its start, and a socket would not open at all.
    const int named = NamedDescriptor(path);
    const int fd = named >= 0 ? ::fcntl(named, F_DUPFD_CLOEXEC, 0)
                              : ::open(QFile::encodeName(path).constData(),
                                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    name = path;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        ::close(fd);
        return false;
    }
    error.clear();
    maxBytes = 0;
    return true;
}

bool SessionLog::Write(const QByteArray &text) {
    return Write(Now(), text);
}

bool SessionLog::Write(const QDateTime &when, const QByteArray &text) {
    if (!file.isOpen())
        return true;
    const QByteArray line = Line(when, text) + '\n';
    // A new part begins at a line boundary, so that every part holds whole lines.
    if (maxBytes > 0 && size + line.size() > maxBytes && size > partStart && !newPart())
        maxBytes = 0; // said once (TakePartError); the lines go on where they were

    // Straight to the system, so that a kill loses nothing written and a failed write tells
    // why in the system's words (QFile says "Unknown error" for a full disk).
    // One write() for the whole line: with O_APPEND the system puts it at the file's end in
    // one piece, so several processes appending to one log (the units of one run) never mix
    // their lines.
    const int fd = file.handle();
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int reason = n < 0 ? errno : ENOSPC;
        // A line cut in the middle is taken back: the log holds whole lines only. The part
        // written ends where the file ends now (O_APPEND left the offset there); the end is
        // taken rather than where the file ended before, which another writer of the same log
        // may have moved since.
        if (done > 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= done) [[maybe_unused]]
                const int cut = ::ftruncate(fd, end - done);
        }
        error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(reason)));
        return false;
    }
    size += line.size();
    return true;
}

} // namespace Record
