#pragma once
// The simulated card reader/writer unit, as pure logic: it is fed the bytes that arrive on the
// line together with the current time, and returns what it heard, what it sends and when.
// It owns no line and no clock, so the same model serves the kxpz-sim program and the tests.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct UnitConfig {
    int bccMode = 1;                     // 1: one raw XOR byte; 2: two hexadecimal digits and CR
    QByteArray cardData = DefaultCard(); // what Read returns until Write changes it
    QByteArray eepromPassword = "0000";
    int nakFirst = 0;             // NAK the first N sends of each command
    bool silent = false;          // never answer a command
    int corruptEvery = 0;         // spoil the block check of every K-th data frame sent
    int splitMs = 0;              // send each answer in two bursts this far apart
    int swipeTimeoutMs = 2000;    // a swipe gives up when the program stays silent this long
    int maxSwipeSends = 8;        // a swipe gives up after this many sends
    int resendWindowMs = 1500;    // a repeat this soon after our NAK is the same command
    int interCharTimeoutMs = 500; // an unfinished frame is dropped after this pause

    static QByteArray DefaultCard();
};

struct UnitEvent {
    enum Kind { Heard, Send, Note };
    Kind kind;
    qint64 atMs;      // Heard, Note: when it happened; Send: when the bytes go on the line
    QByteArray bytes; // Heard: what arrived; Send: what to write
    QString note;     // what the unit made of it
};
using UnitEvents = QList<UnitEvent>;

class UnitModel {
public:
    explicit UnitModel(UnitConfig config = {});

    // Bytes that arrived at nowMs.
    UnitEvents receive(const QByteArray &bytes, qint64 nowMs);
    // A card passes the head: its data goes out on the unit's own as an "A" frame.
    UnitEvents swipe(qint64 nowMs);
    // The program opened the line: what it sent before (the NAKs of --nak counted so far) is
    // another session's, so each opening meets the same unit.
    void lineOpened();
    // Runs the timeouts that are due at nowMs (see deadline()).
    UnitEvents expire(qint64 nowMs);
    // When expire() next has something to do; empty when nothing is waiting.
    std::optional<qint64> deadline() const;

    const UnitConfig &config() const { return cfg; }
    QByteArray cardData() const { return card; }
    bool swipeWaiting() const { return swipeBody.has_value(); }

private:
    void takeFrame(const QByteArray &frame, qint64 now, UnitEvents &out);
    void answer(const QByteArray &body, qint64 now, UnitEvents &out);
    void takeControl(char c, qint64 now, UnitEvents &out);
    void flushStray(qint64 now, UnitEvents &out);
    void sendData(const QByteArray &body, qint64 now, const QString &note, UnitEvents &out);
    void send(const QByteArray &bytes, qint64 now, const QString &note, UnitEvents &out);
    void sendSwipe(qint64 now, UnitEvents &out);

    UnitConfig cfg;
    QByteArray card;

    // The frame being gathered, and the bytes outside any frame.
    QByteArray partial;
    qint64 lastByteAt = 0;
    QByteArray stray;

    // Line time: the next send never starts before the previous one has gone out.
    qint64 lineFreeAt = 0;
    int dataFramesSent = 0;

    // --nak: the command being refused, how often, and when last.
    QByteArray nakBody;
    int nakSends = 0;
    qint64 lastNakAt = 0;

    // A swipe waiting for the program's answer.
    std::optional<QByteArray> swipeBody; // "A" and the card data
    int swipeSends = 0;
    qint64 swipeDeadline = 0;

    bool eepromOpen = false;
    bool eepromWriting = false;
    QMap<QByteArray, QByteArray> eeprom;
};
