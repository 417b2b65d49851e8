#pragma once
// What the unit sent, read once: the control answers, the response codes and their names, and
// a received text taken apart as a frame (header, code, data lines, terminator, block check),
// with where it was cut when it is not whole. Every reader of received text (the engine, the
// verdict, the reports, the tap) asks this parse; the framing options are read at each call.

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

namespace modFunction {

// The control answers the engine knows, each one character of its own.
enum class ControlAnswer { None, Ack, Nak, Can, Dle, Enq, Eot };

// The control answer whose character c is; None for any other character.
ControlAnswer ControlCharacter(char c);
// The control answer that text is on its own: exactly its character, or NAK followed by CR (a
// unit may close its NAK so); None for any other text.
ControlAnswer ControlAnswerOf(const QByteArray &text);
// "ACK", "NAK", "CAN", "DLE", "ENQ", "EOT"; empty for None.
QByteArray ControlName(ControlAnswer answer);

// The response codes a unit answers with: A B C D W s.
bool IsResponseCode(char code);
// What the message line calls a response code ("Read response" for A); empty for any other.
QByteArray ResponseText(const QByteArray &code);

// Data lines joined by SeparatorCode, apart; none for empty data.
QByteArrayList SplitDataLines(const QByteArray &data);

struct ReceivedFrame {
    // How far the text is a frame: whole, or where it stops being one.
    enum class Cut {
        Whole,        // header, code, terminator and the block check characters of the mode
        NoHeader,     // the header in force is not at its start (nor after one ACK)
        NoCode,       // it ends after the header
        OverLimit,    // longer than MaxFrameLength: no frame is, none longer can be checked
        NoTerminator, // it ends before the terminator
        NoCheck,      // it ends at the terminator, before the block check
        InCheck,      // it ends inside the block check
        NoCheckCr,    // mode 2: the two digits came, the CR after them did not
    };
    // The block check after the terminator against the one the frame's body closes with.
    enum class Check {
        Right,   // as the system would close the body (no check in mode 0: always right)
        Wrong,   // other characters stand where the check belongs
        Missing, // the text ends before (all of) it, or never reaches it
        Unknown, // the body's check cannot be computed (a failure was trapped)
    };

    QByteArray bytes;
    // The control answer the whole text is.
    ControlAnswer control = ControlAnswer::None;
    // The response code's place (0-based, possibly past the end): after the first header in
    // force, wherever it stands; at the first character when there is none.
    qsizetype codeAt = 0;
    // The character there; empty when the text ends before.
    QByteArray code;
    // The data: after the code up to the terminator (the rest when none follows). Only its place
    // is kept: most texts are named by their code alone, and a long one is not copied for that.
    qsizetype dataAt = 0;
    qsizetype dataLength = 0;
    QByteArray Data() const { return bytes.mid(dataAt, dataLength); }
    // The data's lines (SplitDataLines).
    QByteArrayList Lines() const;

    // Where the frame begins: 0, or after one ACK that came in front; -1 when NoHeader.
    qsizetype frameAt = -1;
    // The terminator's place, the first after the code; -1 when there is none.
    qsizetype terminatorAt = -1;
    // The index after the frame: its terminator and as many block check characters as the mode
    // has (whatever they are); -1 when the text ends before, or when nothing but the check
    // itself could tell (no header or no terminator in force).
    qsizetype end = -1;
    Cut cut = Cut::NoHeader;
    Check check = Check::Missing;
    // Whole: the block check characters received and those expected, and how many characters
    // follow the check.
    QByteArray checkGot;
    QByteArray checkWanted;
    qsizetype trailing = 0;
    // The whole text, closed again as the system closes a frame, is the same text (CheckBCC).
    // Asked apart, only of what is taken as a frame: a text too short to hold a check shows a
    // box, and ETX read as the check passes it (02 42 41 03: the structure says NoCheck).
    bool BccOk() const;

    bool whole() const { return cut == Cut::Whole; }
    // The terminator itself stands where the code would: a frame without a code.
    bool codeIsTerminator() const;
};

// text read as the unit's frame at the framing options in force. No box is shown but the one a
// check that cannot be computed shows itself.
ReceivedFrame ParseReceived(const QByteArray &text);

// The terminator in force: TerminatorCode, CR LF, or none.
QByteArray TerminatorInForce();

} // namespace modFunction
