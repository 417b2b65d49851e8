#include "FrameData.h"

#include "Engine.h"
#include "modFunction.h"
#include "modResorce.h"

QByteArray CarriedData(const QByteArray &response) {
    // The data of a frame: after the response code, up to the terminator.
    const qsizetype from = Engine::ResponseCodeIndex(response) + 1;
    if (from > response.size())
        return QByteArray();
    const qsizetype end = modResorce::TerminatorCode.isEmpty()
                              ? -1
                              : response.indexOf(modResorce::TerminatorCode, from);
    return response.mid(from, end < 0 ? -1 : end - from);
}

QStringList DataLines(const QByteArray &data) {
    QStringList lines;
    const QByteArray &separator = modResorce::SeparatorCode;
    if (data.isEmpty())
        return lines;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = separator.isEmpty() ? -1 : data.indexOf(separator, from);
        lines.append(QString::fromLatin1(data.mid(from, at < 0 ? -1 : at - from)));
        if (at < 0)
            return lines;
        from = at + separator.size();
    }
}

JsonFields DecodedFrame(const QByteArray &reception) {
    JsonFields frame;
    const QByteArray &header = modResorce::HeaderCode;
    const QByteArray &terminator = modResorce::TerminatorCode;
    if (header.isEmpty() || terminator.isEmpty() || !reception.startsWith(header))
        return frame;
    const qsizetype code = Engine::ResponseCodeIndex(reception);
    if (code >= reception.size() || reception.indexOf(terminator, code + 1) < 0)
        return frame;
    frame.insert(QStringLiteral("code"), QString(QLatin1Char(reception.at(code))));
    frame.insert(QStringLiteral("data"), DataLines(CarriedData(reception)));
    frame.insert(QStringLiteral("bccOk"), modFunction::CheckBCC(reception));
    return frame;
}
