#pragma once
// The unit's side of the soak, on its own thread on the pseudo-terminal's master: thousands of
// data frames with random content, one in five sent with a spoiled block check, junk
// receptions, and commands that it asks the program to send and answers through the unit model.
//
// It predicts every byte the program writes back from the acknowledgement state table and
// checks it as it comes. Timing keeps the prediction exact: a frame goes out in bursts at most
// 15 ms apart (one reception under the 80 ms quiet time), and the next transmission starts
// only once the program's answer has arrived, or after a silence of at least 250 ms when no
// answer is due.

#include "UnitModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

struct SoakConfig {
    int frames = 300; // data frames (first sends), not counting resends
    int seconds = 0;  // stop earlier when this much time has passed; 0: no limit
    quint32 seed = 1;
    int bccLength = 1; // the program's block check mode (1 or 2)
};

struct SoakTally {
    int frames = 0;       // data frames started
    int spoiled = 0;      // sends with a spoiled block check
    int resends = 0;      // sends after the program's NAK
    int unanswered = 0;   // NAKs that the unit let time out
    int junk = 0;         // receptions that are no frame
    int commands = 0;     // commands the program was asked to send
    int commandSends = 0; // command frames that reached the unit
    int overflows = 0;    // commands refused with NAK at every send
    qint64 bytesSent = 0;
    quint64 sentHash = 14695981039346656037ull; // FNV-1a over every byte sent, in order
    int ack = 0, nak = 0, dle = 0;              // what the state table predicts
    int gotAck = 0, gotNak = 0, gotDle = 0;     // what the program sent
    QList<QString> faults; // every prediction that did not hold (the first few are kept)
    int faultCount = 0;
};

class SoakDriver {
public:
    // askCommand is called on the driver's thread; it must make the program send the command
    // (queued to the program's thread).
    SoakDriver(int masterFd, const SoakConfig &config,
               std::function<void(const QByteArray &command)> askCommand);
    ~SoakDriver();

    void start();
    bool finished() const { return done.load(); }
    // Only once finished.
    const SoakTally &tally() const { return t; }

private:
    void run();
    void dataFrame();
    void junk();
    void command();
    void send(const QByteArray &bytes);
    QByteArray read(qsizetype count, int timeoutMs);
    void expect(const QByteArray &bytes, const QString &what);
    void expectSilence(int ms, const QString &what);
    void fault(const QString &text);
    quint32 pick(quint32 below);

    int fd;
    SoakConfig cfg;
    std::function<void(const QByteArray &)> ask;
    quint64 rng;
    UnitModel unit; // answers the commands
    SoakTally t;
    std::atomic<bool> done{false};
    std::thread worker;
};
