#include "TapFrames.h"

#include "modResorce.h"

#include <algorithm>

namespace {

bool isControl(char c) {
    return modFunction::ControlCharacter(c) != modFunction::ControlAnswer::None;
}

bool isHeader(char c) {
    return modResorce::HeaderOn == 1 && modResorce::HeaderCode.size() == 1 &&
           modResorce::HeaderCode.at(0) == c;
}

// The block check characters after the terminator: the digits and CR of mode 2 (the CR is
// taken only when it is there, see Feed).
int checkLength() {
    switch (modResorce::BCCLength) {
    case 1:
        return 1;
    case 2:
        return 3;
    default:
        return 0;
    }
}

} // namespace

const char *SideName(TapSide side) {
    return side == TapSide::Controller ? "controller" : "unit";
}

QByteArray TapItem::Code() const {
    if (kind != Frame || frame.codeIsTerminator())
        return {};
    return frame.code;
}

QByteArrayList TapItem::Lines() const {
    if (kind != Frame || Code().isEmpty())
        return {};
    return frame.Lines();
}

modFunction::ControlAnswer TapItem::Answer() const {
    if (kind != Control || bytes.isEmpty())
        return modFunction::ControlAnswer::None;
    return modFunction::ControlCharacter(bytes.at(0));
}

QByteArray TapItem::Name() const {
    switch (kind) {
    case Frame:
        return Code().isEmpty() ? QByteArray("frame") : Code();
    case Control:
        if (const QByteArray name = modFunction::ControlName(Answer()); !name.isEmpty())
            return name;
        return "control";
    case Text:
        // A short printable text by itself (the bare "W" of a write), anything else as text.
        if (bytes.size() <= 16 &&
            std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c > ' ' && c < 127; }))
            return bytes;
        break;
    }
    return "text";
}

void TapFrameReader::startItem(TapItem::Kind kind, double nowMs) {
    current = TapItem();
    current.kind = kind;
    current.startMs = nowMs;
    current.endMs = nowMs;
}

void TapFrameReader::finish(QList<TapItem> &out, bool complete) {
    if (current.kind == TapItem::Frame) {
        current.complete = complete;
        current.frame = modFunction::ParseReceived(current.bytes);
        // Cut off, it fails even when its last bytes pass for a check (02 42 41 03 closes so).
        current.checkOk = complete && current.frame.BccOk();
    }
    out << current;
    state = Idle;
    rest = false;
}

void TapFrameReader::Feed(const QByteArray &bytes, double nowMs, QList<TapItem> &out) {
    for (const char c : bytes) {
        const bool nakCr = afterNak && c == '\r';
        afterNak = false;
        switch (state) {
        case InCheck:
            // Mode 2 closes with CR; a frame that lacks it ends with its digits and the byte
            // is read afresh (the check then fails, as the codec's check would).
            if (checkLeft == 1 && c != '\r' && modResorce::BCCLength == 2) {
                finish(out, true);
                break;
            }
            current.bytes += c;
            current.endMs = nowMs;
            if (--checkLeft == 0)
                finish(out, true);
            continue;
        case InFrame:
            current.bytes += c;
            current.endMs = nowMs;
            if (modResorce::TerminatorMode == 1 &&
                current.bytes.endsWith(modResorce::TerminatorCode) &&
                (rest || current.bytes.size() > modResorce::HeaderCode.size())) {
                checkLeft = checkLength();
                state = InCheck;
                if (checkLeft == 0)
                    finish(out, true);
            } else if (current.bytes.size() >= MaxFrame) {
                // Over the limit: said now; the bytes up to its end are its rest, taken in
                // pieces of the same bound, so that no part of it is read as a frame.
                current.overLimit = !rest;
                finish(out, false);
                startItem(TapItem::Text, nowMs);
                current.trailer = true;
                state = InFrame;
                rest = true;
            }
            continue;
        case InText:
            if (isHeader(c) || isControl(c) || current.bytes.size() >= MaxFrame)
                finish(out, true);
            else {
                current.bytes += c;
                current.endMs = nowMs;
                continue;
            }
            break;
        case Idle:
            break;
        }
        // Idle here: c begins something new.
        if (nakCr) {
            if (!out.isEmpty() && out.last().kind == TapItem::Control) {
                out.last().bytes += c;
                out.last().endMs = nowMs;
            } else {
                startItem(TapItem::Control, nowMs);
                current.bytes += c;
                current.trailer = true;
                finish(out, true);
            }
            continue;
        }
        if (isHeader(c)) {
            startItem(TapItem::Frame, nowMs);
            current.bytes += c;
            state = InFrame;
        } else if (isControl(c)) {
            startItem(TapItem::Control, nowMs);
            current.bytes += c;
            afterNak = modResorce::NAK.size() == 1 && c == modResorce::NAK.at(0);
            finish(out, true);
        } else {
            startItem(TapItem::Text, nowMs);
            current.bytes += c;
            state = InText;
        }
    }
}

void TapFrameReader::Expire(double nowMs, double textQuietMs, double frameQuietMs,
                            QList<TapItem> &out) {
    if (state == Idle)
        return;
    const double quiet = nowMs - current.endMs;
    if (state == InText && (textQuietMs < 0 || quiet >= textQuietMs))
        finish(out, true);
    else if (state != InText && (frameQuietMs < 0 || quiet >= frameQuietMs))
        finish(out, false);
}
