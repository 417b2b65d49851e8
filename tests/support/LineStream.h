#pragma once
// Gap-free streams for the tests of a line that never goes quiet: data frames back to back or
// random bytes, the bursts that pace them at a baud rate, and the hash the soak compares.

#include "ReferenceFrame.h"
#include "ScriptedUnit.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace stream {

// FNV-1a over bytes, in order.
inline quint64 fnv(const QByteArray &bytes) {
    quint64 hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Intact "A" frames with 1 to 40 digits, back to back, at least size bytes.
inline QByteArray frames(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray out;
    while (out.size() < size) {
        QByteArray body(1, 'A');
        const int length = int(random.bounded(1, 41));
        for (int i = 0; i < length; ++i)
            body += char('0' + random.bounded(10));
        out += reference::frame(body);
    }
    return out;
}

// size bytes of any value, NUL, CR and LF included.
inline QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray out(size, '\0');
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

// Bursts that pace bytes at a baud rate (10 bits a character) in chunks of about 4 ms, far
// below the quiet time; baud 0 gives one burst, as fast as the pseudo-terminal takes it.
inline Reply paced(const QByteArray &bytes, int baud) {
    if (baud == 0)
        return {{0, bytes}};
    const qsizetype chunk = qMax<qsizetype>(1, baud / 10 * 4 / 1000);
    Reply out;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        out.append({at == 0 ? 0 : qRound(double(chunk) * 10000.0 / baud), bytes.mid(at, chunk)});
    return out;
}

// What is wrong with the receptions of a gap-free stream (empty: nothing): their bytes joined
// must be the stream, in order, none longer than the bound, and one at least at the bound.
inline QByteArray receptionsFault(const QList<QByteArray> &got, const QByteArray &sent,
                                  qsizetype bound) {
    const QByteArray joined = got.join();
    if (joined.size() != sent.size() || fnv(joined) != fnv(sent))
        return "the receptions hold " + QByteArray::number(joined.size()) + " bytes, not the " +
               QByteArray::number(sent.size()) + " sent, in order";
    qsizetype full = 0;
    for (const QByteArray &reception : got) {
        if (reception.size() > bound)
            return "a reception of " + QByteArray::number(reception.size()) + " bytes";
        full += reception.size() == bound;
    }
    return full > 0 ? QByteArray() : QByteArray("no reception at the bound");
}

} // namespace stream
