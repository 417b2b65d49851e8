#include "FrameData.h"

#include "ReceivedFrame.h"

QStringList DataLines(const QByteArray &data) {
    QStringList lines;
    for (const QByteArray &line : modFunction::SplitDataLines(data))
        lines.append(QString::fromLatin1(line));
    return lines;
}

JsonFields DecodedFrame(const QByteArray &reception) {
    JsonFields decoded;
    const modFunction::ReceivedFrame frame = modFunction::ParseReceived(reception);
    // A frame that begins with the header in force (no ACK in front) and reaches its terminator.
    if (frame.frameAt != 0 || frame.codeAt == 0 || frame.code.isEmpty() || frame.terminatorAt < 0)
        return decoded;
    decoded.insert(QStringLiteral("code"), QString::fromLatin1(frame.code));
    decoded.insert(QStringLiteral("data"), DataLines(frame.Data()));
    decoded.insert(QStringLiteral("bccOk"), frame.BccOk());
    return decoded;
}
