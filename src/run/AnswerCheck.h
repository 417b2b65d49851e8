#pragma once
// The check that an answer judged by an expectation is one whole frame: header, response code,
// data, terminator and a right block check in the mode in force, by the same rules as the check
// of a received data frame (the frame closed again must equal the frame received). The window
// shows such an answer as the engine classifies it; a run that nobody watches must not pass
// it.

#include <QByteArray>
#include <QByteArrayList>

// Empty when answer is a whole frame with the right block check, or else why not, in words:
// "block check A0, 5F expected", "the answer ends before ETX". A bare "W" (the unit's start of
// a write verify) is whole when bareW is set. One ACK in front of the frame is allowed: the unit
// may acknowledge a command and send its frame in one reception.
QByteArray AnswerFault(const QByteArray &answer, bool bareW);

// An answer and the data frames that came after it in the same reception: a unit that sends a
// data frame of its own (a card swipe) within the quiet time after its answer. The answer is
// the first whole frame (one ACK in front allowed), from the header through the terminator and
// as many block check characters as the mode has. The rest is split off only when it is
// nothing but whole frames, each beginning with the header; otherwise dataFrames is empty and
// answer is the whole reception, judged as it came.
struct AnswerParts {
    QByteArray answer;
    QByteArrayList dataFrames;
};
AnswerParts SplitAnswer(const QByteArray &reception);
