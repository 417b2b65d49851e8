#include "ScriptedUnit.h"

#include "DescriptorWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

ScriptedUnit::ScriptedUnit(int masterFd) : fd(masterFd) {
    if (::pipe(wake) != 0)
        wake[0] = wake[1] = -1;
    worker = std::thread([this] { run(); });
}

ScriptedUnit::~ScriptedUnit() {
    stop = true;
    if (wake[1] >= 0)
        (void)!::write(wake[1], "x", 1);
    worker.join();
    ::close(wake[0]);
    ::close(wake[1]);
}

qint64 ScriptedUnit::nowMs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 1000;
}

void ScriptedUnit::answer(const QList<Reply> &next) {
    std::lock_guard<std::mutex> g(lock);
    for (const Reply &r : next)
        replies.push_back(r);
}

void ScriptedUnit::send(const Reply &bursts) {
    {
        std::lock_guard<std::mutex> g(lock);
        schedule(bursts, nowMs());
    }
    if (wake[1] >= 0)
        (void)!::write(wake[1], "x", 1);
}

void ScriptedUnit::schedule(const Reply &bursts, qint64 fromMs) {
    qint64 at = fromMs;
    for (const Burst &b : bursts) {
        at += b.delayMs;
        pending.push_back({at, b.bytes});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending &a, const Pending &b) { return a.dueMs < b.dueMs; });
}

QByteArray ScriptedUnit::received() const {
    std::lock_guard<std::mutex> g(lock);
    QByteArray all;
    for (const ReceivedChunk &c : got)
        all += c.bytes;
    return all;
}

QList<ReceivedChunk> ScriptedUnit::chunks() const {
    std::lock_guard<std::mutex> g(lock);
    return got;
}

int ScriptedUnit::writes() const {
    std::lock_guard<std::mutex> g(lock);
    return int(got.size());
}

void ScriptedUnit::run() {
    while (!stop) {
        int timeout = 50;
        // The bursts that are due go out without the lock held: a full line must not keep
        // the test from scheduling or reading what the unit heard.
        for (;;) {
            QByteArray bytes;
            {
                std::lock_guard<std::mutex> g(lock);
                const qint64 now = nowMs();
                if (pending.empty() || pending.front().dueMs > now) {
                    if (!pending.empty())
                        timeout = int(std::clamp<qint64>(pending.front().dueMs - now, 0, 50));
                    break;
                }
                bytes = pending.front().bytes;
                pending.pop_front();
            }
            WriteAll(fd, bytes, 5000, [this] { return !stop; });
            lastSent = nowMs();
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, timeout) <= 0)
            continue;
        if (p[1].revents & POLLIN) {
            char drain[64];
            (void)!::read(wake[0], drain, sizeof drain);
        }
        if (!(p[0].revents & POLLIN))
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        const qint64 at = nowMs();
        std::lock_guard<std::mutex> g(lock);
        got.append({at, QByteArray(buf, n)});
        if (!replies.empty()) {
            const Reply reply = replies.front();
            replies.pop_front();
            schedule(reply, at);
        }
    }
}
