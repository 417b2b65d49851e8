// Drives the frame codec with arbitrary texts and arbitrary framing options and aborts when a
// property of its routines does not hold. Message boxes are counted instead of shown.
#include "FuzzRule.h"
#include "ReceivedFrame.h"
#include "Seam.h"
#include "modFunction.h"
#include "modResorce.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <utility>

namespace {

// The codec only ever shows the trap's box: it never beeps, waits, reads the clock or ends.
class CountingHooks : public Seam::Hooks {
public:
    void MsgBox(const QString &, const QString &title, Seam::Icon icon) override {
        RULE(title == QLatin1String("Warning") && icon == Seam::Icon::Stop);
        ++boxes;
    }
    void Beep() override { Violated(__FILE__, __LINE__, "the codec beeps"); }
    void DoEvents(double) override { Violated(__FILE__, __LINE__, "the codec processes events"); }
    double NowMs() override { Violated(__FILE__, __LINE__, "the codec reads the clock"); }
    void EndProgram() override { Violated(__FILE__, __LINE__, "the codec ends the program"); }

    // Boxes shown since the previous call.
    int take() { return std::exchange(boxes, 0); }

private:
    int boxes = 0;
};

CountingHooks &Hooks() {
    static CountingHooks hooks;
    static const bool installed = (Seam::Install(&hooks), true);
    (void)installed;
    return hooks;
}

QByteArray Bytes(const std::string &s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Mostly the values that mean something (0 to 3), now and then any value.
quint8 Option(FuzzedDataProvider &in) {
    const auto b = in.ConsumeIntegral<quint8>();
    return b & 0x80 ? b : quint8(b % 4);
}

qint16 Position(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? qint16(in.ConsumeIntegral<qint8>()) : in.ConsumeIntegral<qint16>();
}

// text repeated up to length: reaches the 16-bit bounds, which max_len alone never does.
QByteArray Grown(const QByteArray &text, qsizetype length) {
    QByteArray grown = text.isEmpty() ? QByteArray(1, 'A') : text;
    while (grown.size() < length)
        grown += grown;
    grown.truncate(length);
    return grown;
}

QByteArray Framed(const QByteArray &command) {
    using namespace modResorce;
    QByteArray frame = HeaderOn == 1 ? HeaderCode + command : command;
    if (TerminatorMode == 1)
        frame += TerminatorCode;
    else if (TerminatorMode == 2)
        frame += "\r\n";
    return frame;
}

// The reference check value; kept out of the coverage tracing, which would dominate the run.
__attribute__((no_sanitize("coverage"))) quint8 Xor(const char *p, qsizetype n) {
    quint8 value = 0;
    while (n-- > 0)
        value ^= quint8(*p++);
    return value;
}

QByteArray Check(quint8 value, quint8 mode) {
    if (mode == 1)
        return QByteArray(1, char(value));
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0') + '\r';
}

void AddBCCProperties(const QByteArray &text, qint16 start, qint16 tail, quint8 mode) {
    const QByteArray result = modFunction::AddBCC(text, start, tail, mode);
    const int boxes = Hooks().take();
    const qsizetype last = text.size() - tail;
    const bool covers = start <= last;
    if (last > 32766 || (covers && (start < 1 || last > text.size()))) {
        RULE(result.isEmpty() && boxes == 1);
        return;
    }
    RULE(boxes == 0);
    const quint8 value = covers ? Xor(text.constData() + start - 1, last - start + 1) : 0;
    if (mode == 1 || mode == 2)
        RULE(result == text + Check(value, mode));
    else
        RULE(result.isEmpty());
}

// A frame MakeFrame built passes CheckBCC under the same options. This holds for every value of
// HeaderOn, TerminatorMode and BCCStart: both routines take the same start position, and the
// cut of CheckBCC removes exactly what AddBCC appended.
void FrameProperties(const QByteArray &command, quint8 extra) {
    const quint8 mode = modResorce::BCCLength;
    const QByteArray bare = Framed(command);
    const QByteArray frame = modFunction::MakeFrame(command);
    const int boxes = Hooks().take();
    if (mode == 0) {
        RULE(frame == bare && boxes == 0);
    } else if (bare.size() > 32766) {
        // AddBCC bounds the stretch before it looks at the mode.
        RULE(frame.isEmpty() && boxes == 1);
        return;
    } else if (mode != 1 && mode != 2) {
        RULE(frame.isEmpty() && boxes == 0);
        return;
    } else {
        RULE(boxes == 0 && frame.startsWith(bare));
        RULE(frame.size() == bare.size() + (mode == 1 ? 1 : 3));
    }
    RULE(modFunction::CheckBCC(frame));
    RULE(Hooks().take() == 0);
    // The checks of the form below do not depend on the length: short frames suffice, and the
    // stretched ones would spend the run in the coverage tracing of AddBCC's byte loop.
    if (frame.size() > 4096)
        return;
    if (mode == 1) {
        // The check value over a right body and its check together is 0.
        RULE(modFunction::CheckBCC(frame + '\0'));
        RULE(!modFunction::CheckBCC(frame + char(extra ? extra : 1)));
        RULE(Hooks().take() == 0);
    }
    if (mode == 2) {
        // Lowercase digits never pass.
        QByteArray lower = frame;
        lower.replace(frame.size() - 3, 2, frame.right(3).left(2).toLower());
        RULE(modFunction::CheckBCC(lower) == (lower == frame));
        RULE(Hooks().take() == 0);
    }
}

void CheckBCCProperties(const QByteArray &frame) {
    const quint8 mode = modResorce::BCCLength;
    const bool intact = modFunction::CheckBCC(frame);
    const int boxes = Hooks().take();
    qsizetype body = -1; // -1: too short to cut
    if (mode == 1 && !frame.isEmpty())
        body = frame.size() - 1;
    if (mode == 2) {
        const qsizetype rest = frame.size() - (frame.endsWith('\r') ? 1 : 0);
        body = rest >= 2 ? rest - 2 : -1;
    }
    if (mode == 0)
        RULE(intact && boxes == 0);
    else if (mode == 1 || mode == 2)
        RULE(boxes == (body < 0 || body > 32766 ? 1 : 0) && (boxes == 0 || !intact));
    else
        RULE(boxes == 0 && intact == frame.isEmpty());
}

void DisplayProperties(const QByteArray &text, const QString &view) {
    const qsizetype n = text.size();
    const QByteArray hex = modFunction::ConvertDisplay(text, QStringLiteral("HEX"));
    if (n > 32766) {
        RULE(hex.isEmpty() && Hooks().take() == 1);
    } else {
        RULE(Hooks().take() == 0);
        RULE(hex.size() == (n ? 3 * n - 1 : 0));
        RULE(hex == hex.toUpper() && (n > 4096 || QByteArray::fromHex(hex) == text));
    }

    const QByteArray ascii = modFunction::ConvertDisplay(text, QStringLiteral("ASCII"));
    const qsizetype beyond = qMax(text.lastIndexOf('\0'), text.lastIndexOf('\r'));
    if (beyond >= 32767) {
        RULE(ascii.isEmpty() && Hooks().take() == 1);
    } else {
        RULE(Hooks().take() == 0);
        RULE(ascii == QByteArray(text).replace('\0', '\x01').replace('\r', '\x01'));
    }

    if (view != QLatin1String("HEX") && view != QLatin1String("ASCII")) {
        RULE(modFunction::ConvertDisplay(text, view).isEmpty());
        RULE(Hooks().take() == 0);
    }
}

// Reaching the checks at all shows that ReplaceString ended.
void ReplaceProperties(const QByteArray &text, const QByteArray &search,
                       const QByteArray &replacement) {
    const QByteArray result = modFunction::ReplaceString(text, search, replacement);
    const int boxes = Hooks().take();
    RULE(boxes <= 1);
    if (boxes) {
        RULE(result.isEmpty() && text.size() > 32766);
        return;
    }
    if (search.isEmpty() || replacement == search || !text.contains(search))
        RULE(result == text);
    else if (replacement.size() != search.size())
        RULE(result == QByteArray(text).replace(search, replacement));
    else
        RULE(result.size() == text.size() && !result.contains(search));
}

// The reading of a received text is consistent with itself and with CheckBCC: a frame whose end
// is known passes CheckBCC exactly when its check is read as right.
void ReceivedProperties(const QByteArray &text) {
    using modFunction::ReceivedFrame;
    const ReceivedFrame f = modFunction::ParseReceived(text);
    // Only CheckBCC's own box, for a frame too short without a terminator to find it by.
    RULE(Hooks().take() <= 1);
    RULE(f.bytes == text && f.code == text.mid(f.codeAt, 1));
    RULE(f.control == modFunction::ControlAnswer::None || text.size() <= 2);
    RULE(modFunction::SplitDataLines(f.Data()).join(modResorce::SeparatorCode) == f.Data());
    RULE(f.end >= -1 && f.end <= text.size());
    RULE(f.end < 0 || (f.terminatorAt >= 0 && f.end > f.terminatorAt));
    RULE(f.trailing == 0 || (f.whole() && f.check == ReceivedFrame::Check::Right));
    const quint8 mode = modResorce::BCCLength;
    if (f.end < 0 || f.cut != ReceivedFrame::Cut::Whole || (mode != 1 && mode != 2))
        return;
    RULE(f.check != ReceivedFrame::Check::Right || f.end + f.trailing == text.size());
    const bool closes = modFunction::CheckBCC(text.mid(f.frameAt, f.end - f.frameAt));
    RULE(Hooks().take() == 0);
    if (f.check == ReceivedFrame::Check::Right)
        RULE(closes);
    else if (f.check == ReceivedFrame::Check::Wrong)
        RULE(!closes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    using namespace modResorce;
    HeaderOn = Option(in);
    TerminatorMode = Option(in);
    BCCStart = Option(in);
    BCCLength = Option(in);
    HeaderCode = Bytes(in.ConsumeRandomLengthString(4));
    TerminatorCode = Bytes(in.ConsumeRandomLengthString(4));
    const qint16 start = Position(in);
    const qint16 tail = Position(in);
    const quint8 mode = Option(in);
    const auto extra = in.ConsumeIntegral<quint8>();
    const auto grow = in.ConsumeIntegral<quint8>();
    const QByteArray search = Bytes(in.ConsumeRandomLengthString(8));
    // A rotation of search often cascades in the in-place path (ab to ba).
    const QByteArray replacement = in.ConsumeBool() && search.size() > 1
                                       ? search.mid(1) + search.left(1)
                                       : Bytes(in.ConsumeRandomLengthString(8));
    const QString view = QString::fromLatin1(Bytes(in.ConsumeRandomLengthString(6)));
    QByteArray text = Bytes(in.ConsumeRemainingBytesAsString());
    // One input in 64 is stretched to just below or above the 32,767 mark (lengths 32,764 to
    // 32,771); more would cost most of the run time.
    if (grow < 4)
        text = Grown(text, 32764 + 2 * grow + (extra & 1));

    Hooks().take();
    AddBCCProperties(text, start, tail, mode);
    FrameProperties(text, extra);
    CheckBCCProperties(text);
    CheckBCCProperties(modFunction::MakeFrame(text.left(64)));
    Hooks().take();
    ReceivedProperties(text);
    const QByteArray built = modFunction::MakeFrame(text.left(64));
    Hooks().take();
    ReceivedProperties(built);
    DisplayProperties(text, view);
    // In place, a long text of a repeated pattern can take quadratically many overwrites
    // (ab to ba sorts the text); the stretched texts keep to the linear cases.
    if (grow >= 4 || search.size() != replacement.size() || search.size() == 1)
        ReplaceProperties(text, search, replacement);
    return 0;
}
