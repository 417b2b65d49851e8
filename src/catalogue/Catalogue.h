#pragma once
// The command catalogue: the rows of the command list and the command table behind them.

#include <QByteArray>
#include <QByteArrayList>

namespace Catalogue {

enum class Parameter { None, WriteData, ParameterBox };

struct Command {
    const char *name;
    char code; // one character, one byte on the line
    Parameter parameter;
};

// The rows of lisCommands, in order. A row that begins with "-" is a heading.
const QByteArrayList &Rows();

// The command name of a row: the text before the first "(", without blanks at either end.
QByteArray CommandName(const QByteArray &row);

// The first entry whose name equals name exactly, or nullptr.
const Command *Find(const QByteArray &name);

} // namespace Catalogue
