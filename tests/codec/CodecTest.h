#pragma once
// Shared by the codec tests: the framing options of a table row and the entry points of the
// test classes, which main runs in turn.

#include "RecordingSeam.h"
#include "modResorce.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

// Sets the framing defaults, then the options a row names, as "Name=value" separated by blanks
// (HeaderCode and TerminatorCode in hex).
inline void ApplyFraming(const QString &options) {
    modResorce::LoadFramingDefaults();
    for (const QString &item : options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = item.section(QLatin1Char('='), 0, 0);
        const QString value = item.section(QLatin1Char('='), 1);
        const auto number = [&] { return quint8(value.toUInt()); };
        if (name == QLatin1String("HeaderOn"))
            modResorce::HeaderOn = number();
        else if (name == QLatin1String("TerminatorMode"))
            modResorce::TerminatorMode = number();
        else if (name == QLatin1String("BCCLength"))
            modResorce::BCCLength = number();
        else if (name == QLatin1String("BCCStart"))
            modResorce::BCCStart = number();
        else if (name == QLatin1String("HeaderCode"))
            modResorce::HeaderCode = QByteArray::fromHex(value.toLatin1());
        else if (name == QLatin1String("TerminatorCode"))
            modResorce::TerminatorCode = QByteArray::fromHex(value.toLatin1());
        else
            QFAIL(qPrintable(QStringLiteral("unknown framing option ") + name));
    }
}

inline QByteArray Hex(const char *hex) {
    return QByteArray::fromHex(hex);
}

// The one box of the usual trap: "Warning", stop icon, the description starting with lead.
inline bool IsTrapBox(const RecordedBox &box, const QString &lead) {
    return box.title == QLatin1String("Warning") && box.icon == Seam::Icon::Stop &&
           box.prompt.startsWith(lead);
}

int RunFrameTests(int argc, char **argv);
int RunCheckBCCTests(int argc, char **argv);
int RunDisplayTests(int argc, char **argv);
int RunReceivedFrameTests(int argc, char **argv);
