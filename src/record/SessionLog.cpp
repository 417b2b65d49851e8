#include "SessionLog.h"

namespace Record {

QByteArray TimeStamp(const QDateTime &when) {
    const int offset = when.offsetFromUtc(); // seconds east of UTC
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0') +
           ':' + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QByteArray Escape(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else if (byte >= 0x80)
            out += QString(QChar(byte)).toUtf8();
        else
            out += c;
    }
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

QByteArray Line(const QDateTime &when, const QByteArray &text) {
    return TimeStamp(when) + ' ' + Escape(text);
}

bool SessionLog::Open(const QString &path) {
    file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    error.clear();
    return true;
}

bool SessionLog::Write(const QByteArray &text) {
    return Write(QDateTime::currentDateTime(), text);
}

bool SessionLog::Write(const QDateTime &when, const QByteArray &text) {
    if (!file.isOpen())
        return true;
    const QByteArray line = Line(when, text) + '\n';
    // Unbuffered: each line reaches the system in one write, so a kill loses nothing written.
    if (file.write(line) != line.size()) {
        error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

} // namespace Record
