#pragma once
// One table of every catalogue command and the exact frame it puts on the line, in both block
// check modes. The window's catalogue test and kxpz-run's test both read it, so the two front
// ends cannot drift apart.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct FrameRow {
    int row;              // the row of the command list
    const char *name;     // the command name
    QString parameter;    // the parameter box (commands that take one)
    QStringList lines;    // the write data (Write, Write Wait), one entry per line
    const char *step;     // the same command as a kxpz-run step
    QByteArray frameBcc1; // one-byte block check
    QByteArray frameBcc2; // two hex digits and CR
};

inline QByteArray FromHex(const char *hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

inline const QList<FrameRow> &FrameTable() {
    static const QList<FrameRow> table = {
        {1, "Read", {}, {}, "Read", FromHex("02 31 03 32"), FromHex("02 31 03 33 32 0D")},
        {2,
         "Write",
         {},
         {"First data", "Second data", "Third data"},
         R"(Write: "First data" "Second data" "Third data")",
         FromHex("02 33 46 69 72 73 74 20 64 61 74 61 1F 53 65 63 6F 6E 64 20 64 61 74 61 1F "
                 "54 68 69 72 64 20 64 61 74 61 03 29"),
         FromHex("02 33 46 69 72 73 74 20 64 61 74 61 1F 53 65 63 6F 6E 64 20 64 61 74 61 1F "
                 "54 68 69 72 64 20 64 61 74 61 03 32 39 0D")},
        {3,
         "Operation Prohibit",
         {},
         {},
         "Operation Prohibit",
         FromHex("02 30 03 33"),
         FromHex("02 30 03 33 33 0D")},
        {4, "Reset", {}, {}, "Reset", FromHex("02 3C 03 3F"), FromHex("02 3C 03 33 46 0D")},
        {5,
         "Communication Check",
         "0123456789",
         {},
         "Communication Check: 0123456789",
         FromHex("02 3A 30 31 32 33 34 35 36 37 38 39 03 38"),
         FromHex("02 3A 30 31 32 33 34 35 36 37 38 39 03 33 38 0D")},
        {6,
         "Status Check",
         {},
         {},
         "Status Check",
         FromHex("02 3D 03 3E"),
         FromHex("02 3D 03 33 45 0D")},
        {8, "Read Wait", {}, {}, "Read Wait", FromHex("02 32 03 31"), FromHex("02 32 03 33 31 0D")},
        // A first line that begins with '-' and holds a comma and a blank; an empty middle line.
        {9,
         "Write Wait",
         {},
         {"-first, with a dash", "", "last line"},
         R"(Write Wait: "-first, with a dash" "" "last line")",
         FromHex("02 34 2D 66 69 72 73 74 2C 20 77 69 74 68 20 61 20 64 61 73 68 1F 1F 6C 61 "
                 "73 74 20 6C 69 6E 65 03 35"),
         FromHex("02 34 2D 66 69 72 73 74 2C 20 77 69 74 68 20 61 20 64 61 73 68 1F 1F 6C 61 "
                 "73 74 20 6C 69 6E 65 03 33 35 0D")},
        {10,
         "Eject Card",
         {},
         {},
         "Eject Card",
         FromHex("02 3B 03 38"),
         FromHex("02 3B 03 33 38 0D")},
        {12,
         "EEPROM Open",
         "0000",
         {},
         "EEPROM Open: 0000",
         FromHex("02 70 30 30 30 30 03 73"),
         FromHex("02 70 30 30 30 30 03 37 33 0D")},
        {13,
         "EEPROM Close",
         {},
         {},
         "EEPROM Close",
         FromHex("02 76 03 75"),
         FromHex("02 76 03 37 35 0D")},
        {14,
         "EEPROM Read",
         "10",
         {},
         "EEPROM Read: 10",
         FromHex("02 73 31 30 03 71"),
         FromHex("02 73 31 30 03 37 31 0D")},
        {15,
         "EEPROM Write Start",
         {},
         {},
         "EEPROM Write Start",
         FromHex("02 71 03 72"),
         FromHex("02 71 03 37 32 0D")},
        // A parameter with a comma and a blank.
        {16,
         "EEPROM Write",
         "10, FF",
         {},
         R"(EEPROM Write: "10, FF")",
         FromHex("02 74 31 30 2C 20 46 46 03 7A"),
         FromHex("02 74 31 30 2C 20 46 46 03 37 41 0D")},
        {17,
         "EEPROM Write End",
         {},
         {},
         "EEPROM Write End",
         FromHex("02 72 03 71"),
         FromHex("02 72 03 37 31 0D")},
    };
    return table;
}
