#include "Catalogue.h"

#include <iterator>

namespace Catalogue {

namespace {
const Command table[] = {
    {"Read", '1', Parameter::None},
    {"Write", '3', Parameter::WriteData},
    {"Operation Prohibit", '0', Parameter::None},
    {"Reset", '<', Parameter::None},
    {"Communication Check", ':', Parameter::ParameterBox},
    {"Status Check", '=', Parameter::None},
    {"Read Wait", '2', Parameter::None},
    {"Write Wait", '4', Parameter::WriteData},
    {"Eject Card", ';', Parameter::None},
    {"EEPROM Open", 'p', Parameter::ParameterBox},
    {"EEPROM Close", 'v', Parameter::None},
    {"EEPROM Read", 's', Parameter::ParameterBox},
    {"EEPROM Write Start", 'q', Parameter::None},
    {"EEPROM Write", 't', Parameter::ParameterBox},
    {"EEPROM Write End", 'r', Parameter::None},
};
} // namespace

const QByteArrayList &Rows() {
    static const QByteArrayList rows = {
        "-----------KX/PZ Series -----------",
        "Read",
        "Write (first/second/third)",
        "Operation Prohibit",
        "Reset",
        "Communication Check (10 digit code)",
        "Status Check",
        "------KX Motorized Series Only------",
        "Read Wait",
        "Write Wait (first/second/third)",
        "Eject Card",
        "------PZ 600/900Series Only--------",
        "EEPROM Open (password)",
        "EEPROM Close",
        "EEPROM Read (address)",
        "EEPROM Write Start",
        "EEPROM Write (address, value)",
        "EEPROM Write End",
        "----------------------------------",
    };
    return rows;
}

QByteArray CommandName(const QByteArray &row) {
    const qsizetype hint = row.indexOf('(');
    const QByteArray name = hint < 0 ? row : row.left(hint);
    // Blanks only, as the name is cut; tabs and other white space stay part of it.
    qsizetype begin = 0, end = name.size();
    while (begin < end && name.at(begin) == ' ')
        ++begin;
    while (end > begin && name.at(end - 1) == ' ')
        --end;
    return name.mid(begin, end - begin);
}

const Command *Find(const QByteArray &name) {
    for (const Command &command : table) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

} // namespace Catalogue
