#pragma once
// A pseudo-terminal pair: the program opens the slave (slavePath) as its serial device, the
// test plays the unit on the master.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return masterFd >= 0; }
    int master() const { return masterFd; }
    QString slavePath() const { return path; }

    // Writes bytes to the line as the unit; false when not all of them could go.
    bool write(const QByteArray &bytes);
    // Whatever the program has written so far, waiting up to timeoutMs for the first byte
    // (0: do not wait). Reads until the line has been quiet for quietMs.
    QByteArray read(int timeoutMs, int quietMs = 20);
    // Closes the master: for the program the device is gone.
    void closeMaster();

private:
    int masterFd = -1;
    int slaveFd = -1; // kept open so the slave stays valid while the program reopens it
    QString path;
};
