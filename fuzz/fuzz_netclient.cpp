// Fuzz target for the network client's protocol layers (the telnet layer and the COM port
// client), as the server's bytes reach them. Any broken rule aborts, so libFuzzer keeps the
// input that broke it:
//
// - arbitrary server bytes, cut at arbitrary points, give the same line data, COM port
//   answers, replies and protocol error as the same bytes in one piece;
// - a subnegotiation never grows past its bound, and after a protocol error nothing is taken;
// - line data mixed with well-formed telnet commands (negotiation, NOP, COM port answers and
//   reports with their 0xFF doubled) comes out exactly, whatever the cuts.
//
// Input: one byte choosing the property, then its bytes; cut lengths come from the input too.

#include "ComPortClient.h"
#include "FuzzRule.h"
#include "TelnetLink.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    QByteArray data;
    QList<TelnetLink::ComPortAnswer> answers;
    QByteArray replies;
    QString error;
    QStringList reports;
};

bool sameAnswers(const QList<TelnetLink::ComPortAnswer> &a,
                 const QList<TelnetLink::ComPortAnswer> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).command != b.at(i).command || a.at(i).value != b.at(i).value)
            return false;
    return true;
}

// Feeds the stream in pieces whose lengths the cuts give (one piece if there are none).
Outcome feed(const QByteArray &stream, const QByteArray &cuts, bool binary) {
    TelnetLink link;
    ComPortClient client;
    Outcome o;
    link.Start();
    if (binary) // the server agrees to binary both ways, as ser2net does
        link.Feed(QByteArray("\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c", 9));
    link.TakeReplies();
    qsizetype at = 0;
    qsizetype cut = 0;
    while (at < stream.size()) {
        const qsizetype length =
            cuts.isEmpty() ? stream.size() : 1 + quint8(cuts.at(cut++ % cuts.size())) % 64;
        o.data += link.Feed(stream.mid(at, length));
        at += length;
        o.replies += link.TakeReplies();
        for (const TelnetLink::ComPortAnswer &a : link.TakeAnswers()) {
            RULE(a.value.size() <= TelnetLink::MaxSubnegotiation);
            o.answers << a;
            const QString report = client.Take(a);
            if (!report.isEmpty())
                o.reports << report;
        }
        if (!o.error.isEmpty())
            RULE(link.ProtocolError() == o.error);
        o.error = link.ProtocolError();
    }
    return o;
}

void same(const Outcome &a, const Outcome &b) {
    RULE(a.data == b.data);
    RULE(sameAnswers(a.answers, b.answers));
    RULE(a.replies == b.replies);
    RULE(a.error == b.error);
    RULE(a.reports == b.reports);
}

QByteArray doubled(const QByteArray &bytes) {
    QByteArray out;
    for (const char c : bytes) {
        out += c;
        if (quint8(c) == 0xFF)
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool mixed = (input.at(0) & 1) != 0;
    const qsizetype cutBytes = quint8(input.at(1)) % 16;
    const QByteArray cuts = input.mid(2, cutBytes);
    const QByteArray body = input.mid(2 + cutBytes);
    if (!mixed) {
        for (const bool binary : {false, true}) {
            const Outcome whole = feed(body, {}, binary);
            same(whole, feed(body, cuts, binary));
            same(whole, feed(body, QByteArray(1, 0), binary)); // byte by byte
        }
        return 0;
    }
    // Line data with well-formed commands between its pieces: each body byte below 0xF0 is a
    // data byte; a byte from 0xF0 on puts a command there, chosen by the next byte.
    QByteArray expected;
    QByteArray stream;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const quint8 b = quint8(body.at(i));
        const quint8 next = i + 1 < body.size() ? quint8(body.at(i + 1)) : 0;
        if (b < 0xF0 || i + 1 >= body.size()) {
            expected += char(b);
            stream += doubled(QByteArray(1, char(b)));
            continue;
        }
        ++i;
        switch (b & 3) {
        case 0: // a negotiation of some option other than binary (which changes CR NUL)
            stream += char(0xFF);
            stream += char(0xFB + next % 4);
            stream += char(1 + next % 50);
            break;
        case 1:
            stream += QByteArray("\xff\xf1", 2); // NOP
            break;
        case 2: // a COM port answer or report, its value from the data that follows
        {
            const QByteArray value = body.mid(i + 1, next % 8);
            stream += QByteArray("\xff\xfa\x2c", 3) + char(100 + next % 13) + doubled(value) +
                      QByteArray("\xff\xf0", 2);
            i += value.size();
            break;
        }
        default: // 0xFF as data
            expected += char(0xFF);
            stream += QByteArray("\xff\xff", 2);
            break;
        }
    }
    const Outcome whole = feed(stream, {}, true);
    RULE(whole.error.isEmpty());
    RULE(whole.data == expected);
    same(whole, feed(stream, cuts, true));
    return 0;
}
