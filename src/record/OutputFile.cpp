#include "OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Record {

namespace {

QString reason(const QString &path, int number) {
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(number)));
}

// The file a path stands for: a symbolic link followed to its end, even when that end does not
// exist yet (it is then created there).
QString target(const QString &path) {
    QString at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (!info.isSymLink())
            return at;
        at = info.symLinkTarget();
    }
    return at; // a loop: the system names it when the file is opened
}

bool writeAll(int fd, const QByteArray &data) {
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// A file of the same folder to write the new report into, created now (mode 0600).
int temporaryBeside(const QString &file, QByteArray &name) {
    const QFileInfo info(file);
    name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".XXXXXX"));
    return ::mkostemp(name.data(), O_CLOEXEC);
}

mode_t umaskNow() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

int NamedDescriptor(const QString &path) {
    static const QRegularExpression fd(QStringLiteral("^/(?:dev|proc/self)/fd/(\\d+)$"));
    if (path == QLatin1String("/dev/stdin"))
        return 0;
    if (path == QLatin1String("/dev/stdout"))
        return 1;
    if (path == QLatin1String("/dev/stderr"))
        return 2;
    const QRegularExpressionMatch m = fd.match(path);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool CanWriteReport(const QString &path, QString &error) {
    if (const int fd = NamedDescriptor(path); fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            error = reason(path, EBADF);
            return false;
        }
        return true;
    }
    const QString file = target(path);
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = reason(path, EISDIR);
            return false;
        }
        if (::access(name.constData(), W_OK) != 0) {
            error = reason(path, errno);
            return false;
        }
        if (!S_ISREG(st.st_mode))
            return true; // written through at the end
    } else if (errno != ENOENT) {
        error = reason(path, errno);
        return false;
    }
    // Replaced at the end by a new file of the same folder: one is made and removed now.
    QByteArray probe;
    const int fd = temporaryBeside(file, probe);
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool WriteReport(const QString &path, const QByteArray &data, QString &error) {
    if (const int fd = NamedDescriptor(path); fd >= 0) {
        if (!writeAll(fd, data)) {
            error = reason(path, errno);
            return false;
        }
        return true;
    }
    const QString file = target(path);
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO or a device: the report goes through it as it is.
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || !writeAll(fd, data)) {
            error = reason(path, errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        if (::close(fd) != 0 && errno != EINTR) {
            error = reason(path, errno);
            return false;
        }
        return true;
    }
    QByteArray temporary;
    const int fd = temporaryBeside(file, temporary);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~umaskNow());
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    // Whole on the disk before it takes the name: the old report stays until then.
    bool done = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int failure = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && ::rename(temporary.constData(), name.constData()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        error = reason(path, failure);
        ::unlink(temporary.constData());
    }
    return done;
}

} // namespace Record
