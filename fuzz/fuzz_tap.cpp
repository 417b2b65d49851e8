// Fuzz target for the tap's decoding and judging: arbitrary bytes from both sides, cut into
// reads with arbitrary gaps, go through one frame reader per side and the judge, with the ticks
// the tap's timer gives. Aborts when a property does not hold:
//
// - every byte read belongs to exactly one item of its side, in order, and an item's times lie
//   within the reads that brought it;
// - a frame is reported intact exactly when the codec's CheckBCC says so, and never when cut off;
// - no item is longer than the reader's bound, and a frame over it is cut off at exactly it;
// - every violation is counted once, and the counts never go down; what the tap keeps of them
//   counts every one and holds no more texts per rule than it lists;
// - the judge's next deadline always lies ahead once it has been ticked up to it (no deadline
//   that never passes, so the tap's timer cannot spin).
//
// Input: one byte of options (block check mode 1 or 2), then reads of [side+gap][length][bytes]:
// the top bit of the first byte is the side, the rest a gap in steps of 20 ms (up to 2.5 s).

#include "FuzzRule.h"
#include "Seam.h"
#include "TapFrames.h"
#include "TapJudge.h"
#include "TapViolations.h"
#include "modFunction.h"
#include "modResorce.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Hooks : public Seam::Hooks {
public:
    void MsgBox(const QString &, const QString &, Seam::Icon) override {}
    void Beep() override {}
    void DoEvents(double) override {}
    double NowMs() override { return 0; }
    void EndProgram() override { std::abort(); }
};

struct Count : TapJudge::Report {
    qint64 violations = 0;
    TapViolations kept;
    void Exchange(const RunEvent::TapExchange &exchange) override {
        RULE(exchange.text.startsWith("Exchange : "));
    }
    void Violation(TapSide, const QByteArray &rule, const QByteArray &text) override {
        RULE(!rule.isEmpty() && !text.isEmpty());
        ++violations;
        kept.Add(rule, text);
        RULE(kept.Total() == violations);
        for (const TapViolations::Rule &r : kept.Rules())
            RULE(r.first.size() <= TapViolations::Kept && r.first.size() <= r.count);
    }
};

struct Side {
    TapFrameReader reader;
    QByteArray read, itemized;
    double firstMs = -1;
};

void check(Side &side, const QList<TapItem> &items, double nowMs) {
    for (const TapItem &item : items) {
        RULE(!item.bytes.isEmpty() && item.bytes.size() <= TapFrameReader::MaxFrame);
        if (item.overLimit)
            RULE(item.kind == TapItem::Frame && !item.complete &&
                 item.bytes.size() == TapFrameReader::MaxFrame);
        RULE(item.startMs <= item.endMs && item.endMs <= nowMs && item.startMs >= side.firstMs);
        if (item.kind == TapItem::Frame)
            RULE(item.checkOk == (item.complete && modFunction::CheckBCC(item.bytes)));
        side.itemized += item.bytes;
    }
    RULE(side.read.startsWith(side.itemized));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Hooks hooks;
    Seam::Install(&hooks);
    if (size < 1)
        return 0;
    modResorce::LoadFramingDefaults();
    modResorce::BCCLength = quint8(1 + (data[0] & 1));
    Count count;
    TapJudge judge(count);
    Side sides[2];
    double now = 0;
    qint64 counted = 0;
    const auto feed = [&](int s, const QList<TapItem> &items) {
        check(sides[s], items, now);
        for (const TapItem &item : items)
            judge.Take(s ? TapSide::Unit : TapSide::Controller, item);
        RULE(count.violations >= counted && judge.Totals().violations == count.violations);
        counted = count.violations;
    };
    // Time passes up to to, in the ticks of the tap's timer.
    const auto pass = [&](double to) {
        while (now < to) {
            now = std::min(to, now + 20);
            for (int s = 0; s < 2; ++s) {
                QList<TapItem> items;
                sides[s].reader.Expire(now, 80, 1000, items);
                feed(s, items);
            }
            const auto underWay = [&](int s) {
                return sides[s].reader.Busy() ? sides[s].reader.StartMs() : -1.0;
            };
            judge.Tick(now, underWay(0), underWay(1));
            const double next = judge.NextDeadline();
            RULE(next < 0 || next >= now);
        }
    };
    size_t at = 1;
    while (at + 2 <= size) {
        const int s = data[at] >> 7;
        pass(now + 20.0 * (data[at] & 0x7F));
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at + 2), qsizetype(length));
        at += 2 + length;
        if (bytes.isEmpty())
            continue;
        if (sides[s].firstMs < 0)
            sides[s].firstMs = now;
        sides[s].read += bytes;
        QList<TapItem> items;
        sides[s].reader.Feed(bytes, now, items);
        feed(s, items);
    }
    // The end: what is under way is cut, every byte is an item, the judge decides what waits.
    for (int s = 0; s < 2; ++s) {
        QList<TapItem> items;
        sides[s].reader.Expire(now, -1, -1, items);
        feed(s, items);
        RULE(!sides[s].reader.Busy());
        RULE(sides[s].itemized == sides[s].read);
    }
    judge.End(now);
    RULE(judge.NextDeadline() < 0);
    RULE(judge.Totals().violations == count.violations);
    return 0;
}
