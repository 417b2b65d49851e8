#pragma once
// A scripted unit on the master side of a pseudo-terminal, on its own thread: it answers each
// write of the program with a chosen reply (bursts after chosen delays), can send on its own,
// and records every chunk it receives with its time.

#include <QByteArray>
#include <QList>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

struct Burst {
    int delayMs; // after the previous burst, or after the trigger for the first one
    QByteArray bytes;
};
using Reply = QList<Burst>;

struct ReceivedChunk {
    qint64 atMs; // on the unit's own steady clock (ScriptedUnit::nowMs)
    QByteArray bytes;
};

class ScriptedUnit {
public:
    explicit ScriptedUnit(int masterFd);
    ~ScriptedUnit();

    // Replies for the next writes of the program, in order; an empty Reply means silence.
    void answer(const QList<Reply> &replies);
    // Bursts sent on the unit's own account, starting now.
    void send(const Reply &bursts);

    QByteArray received() const;
    QList<ReceivedChunk> chunks() const;
    int writes() const;
    // The time of the last byte the unit sent, on nowMs's clock; -1 before any.
    qint64 lastSentMs() const { return lastSent.load(); }
    static qint64 nowMs();

private:
    struct Pending {
        qint64 dueMs;
        QByteArray bytes;
    };
    void schedule(const Reply &bursts, qint64 fromMs);
    void run();

    int fd;
    int wake[2] = {-1, -1}; // wakes the worker when the test schedules bursts
    mutable std::mutex lock;
    std::deque<Reply> replies;
    std::deque<Pending> pending; // ordered by dueMs
    QList<ReceivedChunk> got;
    std::atomic<bool> stop{false};
    std::atomic<qint64> lastSent{-1};
    std::thread worker;
};
