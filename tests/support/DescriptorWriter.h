#pragma once
// The one way tests and benchmarks write to a descriptor that may be non-blocking (a
// pseudo-terminal master or slave): all of the bytes, waiting for room in poll() rather than
// spinning, and never for ever.

#include <QByteArray>

#include <functional>

// Writes size bytes from data to fd. When the descriptor is full it waits for room; it gives up
// on a lasting error (EIO once the other end is gone, EBADF, ...) or when no byte could go for
// stallMs. carryOn, when given, is called before each try and at least every 5 ms while
// waiting (to drain the other direction, say); false from it stops the write. Returns the number
// of bytes written: size when all went.
qsizetype WriteAll(int fd, const char *data, qsizetype size, int stallMs = 5000,
                   const std::function<bool()> &carryOn = {});

inline qsizetype WriteAll(int fd, const QByteArray &bytes, int stallMs = 5000,
                          const std::function<bool()> &carryOn = {}) {
    return WriteAll(fd, bytes.constData(), bytes.size(), stallMs, carryOn);
}
