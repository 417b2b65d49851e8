#pragma once
// The first position that the block check covers, shared by the frame builder and the frame
// check so that both close a frame the same way.

#include "Failure.h"
#include "modResorce.h"

#include <QtGlobal>

namespace modFunction::detail {

// The last position a 16-bit signed counter can step over: a loop to 32,767 overflows on its
// final increment, so every covered stretch, view and occurrence stays within these bounds.
constexpr qsizetype LastLoopPosition = 32766;
constexpr qsizetype LastPosition = 32767;

// 1, or the first character after the header when the header is on and BCCStart is 2. Any
// BCCStart other than 2 covers the header as well: the check then starts at the first character.
inline qint16 CheckStart() {
    if (modResorce::HeaderOn != 1 || modResorce::BCCStart != 2)
        return 1;
    const qsizetype start = modResorce::HeaderCode.size() + 1;
    if (start > LastPosition)
        throw Failure::Overflow(
            QStringLiteral("a header of %1 characters puts the block check beyond position %2")
                .arg(modResorce::HeaderCode.size())
                .arg(LastPosition));
    return qint16(start);
}

} // namespace modFunction::detail
