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
// at the very beginning stay. A line too long for ReplaceString's 16-bit positions (32,765
// characters or more before a line break) throws its Failure: the data are never given back
// empty or unpacked.
QByteArray PackWriteData(const QByteArray &text);

// Data lines as the write-data box holds them: each line followed by CR LF.
QByteArray WriteDataText(const QByteArrayList &lines);

// Where the parameter of the named command comes from (None for a name without an entry).
Parameter ParameterOf(const QByteArray &name);

// The command string: the command's code followed directly by its parameter; empty for a name
// without an entry (command nullptr).
QByteArray CommandString(const Command *command, const QByteArray &parameter);

// The frame that goes out for command: its code and parameter (parameterText as the line takes
// it; write data with CR LF line breaks, packed here), framed by MakeFrame. Both front ends send
// exactly this frame and check it with this function before anything goes out. A frame that
// cannot be built as asked (longer than modFunction::MaxFrameLength, write data that cannot be
// packed) throws a Failure that names the limit: no other frame, such as the command without
// its data, stands in for it.
QByteArray CommandFrame(const Command *command, const QByteArray &parameterText);

} // namespace Catalogue
