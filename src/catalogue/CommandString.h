#pragma once
// How a catalogue command and its parameter become the command string that MakeFrame frames.
// Both front ends build their commands here, so the window and kxpz-run put the same bytes on
// the line for the same command.

#include "Catalogue.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace Catalogue {

// Text as the line takes it: one Latin-1 byte per character, every "\n" a CR LF. A character
// outside Latin-1 has no byte; rather than send a substitute, this throws a Failure that names
// the character.
QByteArray LineBytes(const QString &text);

// The write data as one parameter: every CR LF becomes SeparatorCode (through ReplaceString),
// and separators at the end are removed. Separators of empty middle lines and of line breaks
// at the very beginning stay.
QByteArray PackWriteData(const QByteArray &text);

// Data lines as the write-data box holds them: each line followed by CR LF.
QByteArray WriteDataText(const QByteArrayList &lines);

// Where the parameter of the named command comes from (None for a name without an entry).
Parameter ParameterOf(const QByteArray &name);

// The command string: the command's code followed directly by its parameter; empty for a name
// without an entry (command nullptr).
QByteArray CommandString(const Command *command, const QByteArray &parameter);

} // namespace Catalogue
