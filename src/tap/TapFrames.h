#pragma once
// The tap's view of one direction of the line: the bytes as they come, cut into what the
// exchange is made of. A frame runs from the header code through the terminator and its block
// check; ACK, NAK, CAN, DLE, ENQ and EOT stand alone; any other bytes outside a frame (a bare
// "W", noise) form a text that ends at the next frame or control character, or when the
// direction falls quiet. The framing options are read from modResorce, as the codec reads them.

#include "ReceivedFrame.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

// The two sides of the tapped line.
enum class TapSide { Controller, Unit };
const char *SideName(TapSide side); // "controller", "unit"

struct TapItem {
    enum Kind { Frame, Control, Text };
    Kind kind = Text;
    QByteArray bytes;
    double startMs = 0; // when its first byte was read (Seam::NowMs's clock)
    double endMs = 0;   // when its last byte was read
    // Frame only:
    bool complete = true;   // false: cut off (no terminator and block check) by silence or a bound
    bool overLimit = false; // cut off at MaxFrame bytes: longer than the codec checks
    bool checkOk = false;   // the codec's CheckBCC on the whole frame
    modFunction::ReceivedFrame frame; // the codec's reading of its bytes, once it ended
    // Bytes that belong to the item before: the CR of "NAK CR" read apart from its NAK (a
    // Control), the rest of a frame over the limit up to its terminator and block check (a Text).
    bool trailer = false;

    // The response or command code after the header; empty when the frame has none.
    QByteArray Code() const;
    // The data lines: what follows the code up to the terminator, split at SeparatorCode.
    QByteArrayList Lines() const;
    // Control only: which control answer it is (None for a CR read apart from its NAK).
    modFunction::ControlAnswer Answer() const;
    // How an exchange names the item: the code of a frame, ACK NAK CAN DLE ENQ EOT, a short
    // printable text itself ("W"), or "text".
    QByteArray Name() const;
};

class TapFrameReader {
public:
    // The bytes of one read at nowMs; what they complete is appended to out, in order.
    void Feed(const QByteArray &bytes, double nowMs, QList<TapItem> &out);
    // Ends what silence ends: a text once the direction was quiet for textQuietMs, a frame cut
    // off once it was quiet for frameQuietMs (negative: at once, as at the end of a run).
    void Expire(double nowMs, double textQuietMs, double frameQuietMs, QList<TapItem> &out);
    // Something is under way.
    bool Busy() const { return state != Idle; }
    // When the frame under way began.
    double StartMs() const { return current.startMs; }
    // When Expire with these quiet times next has something to end; negative: nothing is
    // under way.
    double NextExpiry(double textQuietMs, double frameQuietMs) const {
        if (state == Idle)
            return -1;
        return current.endMs + (state == InText ? textQuietMs : frameQuietMs);
    }

    // The longest frame taken before it is cut off: the codec checks no longer one.
    static constexpr qsizetype MaxFrame = 32767;

private:
    enum State { Idle, InFrame, InCheck, InText };
    void finish(QList<TapItem> &out, bool complete);
    void startItem(TapItem::Kind kind, double nowMs);

    State state = Idle;
    bool rest = false; // InFrame, InCheck: the rest of a frame over the limit, not a frame
    TapItem current;
    int checkLeft = 0;     // block check characters still due
    bool afterNak = false; // a CR right after NAK belongs to it ("NAK CR")
};
