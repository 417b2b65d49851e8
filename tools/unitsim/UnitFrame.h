#pragma once
// The unit's side of the line framing: STX, code and parameter, ETX, then the block check, the
// XOR of every character after STX up to and including ETX. The block check is one raw byte
// (mode 1) or two uppercase hexadecimal digits and CR (mode 2).

#include <QByteArray>
#include <QString>

namespace UnitFrame {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;
constexpr char DLE = 0x10;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char CR = 0x0D;

// Bytes that follow ETX in the given block-check mode (1 or 2).
int CheckLength(int mode);
// The block check that closes text, computed over text from position 1 (after STX).
QByteArray CheckOf(const QByteArray &text, int mode);
// STX body ETX and the block check.
QByteArray Make(const QByteArray &body, int mode);
// The same frame with a block check that is certain to be wrong.
QByteArray Spoil(const QByteArray &frame, int mode);
// True when a complete frame (STX ... ETX check) carries the right block check.
bool Intact(const QByteArray &frame, int mode);
// "02 31 03 32"
QString Hex(const QByteArray &bytes);

} // namespace UnitFrame
