#pragma once
// The unit's side of a pseudo-terminal, for the benches: writes paced at a baud rate (a
// pseudo-terminal itself delivers at once) and time-stamped reads of what the program answers.

#include <QByteArray>

namespace bench {

// Writes bytes one character time apart (10 bits a character: start, 8 data, stop) and returns
// the moment the last one was handed to the line, on nowUs's clock. With startUs > 0 the first
// character's time starts then (a time on nowUs's clock), not at the call.
double sendPaced(int masterFd, const QByteArray &bytes, int baud, double startUs = 0);

// Sleeps until atUs on nowUs's clock (CLOCK_MONOTONIC, absolute, so no sleep adds to another).
void sleepUntilUs(double atUs);

// Waits up to timeoutMs for one byte from the program; returns it (0..255) and its arrival in
// *atUs, or -1 on timeout.
int readByte(int masterFd, int timeoutMs, double *atUs);

// Reads and drops everything the program has written so far.
void drain(int masterFd);

} // namespace bench
