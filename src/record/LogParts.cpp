// The parts of a log bounded in size (SessionLog::SetParts): FILE, then FILE.1 up to FILE.N,
// renamed at a line boundary. A rename never takes the place of a file that is there
// (RENAME_NOREPLACE), and only a part this session wrote is removed, so that what is not this
// session's is never replaced.

#include "OutputFile.h"
#include "SessionLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Record {

namespace {

QString reasonOf(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// The device and inode of the file at path, or none.
bool identity(const QString &path, QPair<quint64, quint64> &id) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

bool renameNew(const QString &from, const QString &to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

QString SessionLog::partPath(int number) const {
    return QStringLiteral("%1.%2").arg(name).arg(number);
}

bool SessionLog::SetParts(qint64 bytes, int parts, const QByteArray &first) {
    struct stat st = {};
    if (!file.isOpen() || ::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode) ||
        NamedDescriptor(name) >= 0) {
        error = QStringLiteral("%1: not a regular file, which alone can be renamed into parts")
                    .arg(name);
        return false;
    }
    for (int number = 1; number <= parts; ++number) {
        if (QPair<quint64, quint64> id; identity(partPath(number), id)) {
            error = QStringLiteral("%1 is there already, and only the parts of this run may be "
                                   "renamed or removed: move it away, or give another --log")
                        .arg(partPath(number));
            return false;
        }
    }
    maxBytes = bytes;
    keep = parts;
    start = first;
    part = 1;
    size = partStart = qint64(st.st_size);
    ours = {{quint64(st.st_dev), quint64(st.st_ino)}};
    return true;
}

bool SessionLog::newPart() {
    const auto failed = [this](const QString &what, int number) {
        partError = QStringLiteral("%1: %2").arg(what, reasonOf(number));
        return false;
    };
    // The oldest goes, if it is this session's; then each moves up one.
    QPair<quint64, quint64> id;
    if (identity(partPath(keep), id)) {
        if (!ours.contains(id))
            return failed(partPath(keep), EEXIST);
        if (::unlink(QFile::encodeName(partPath(keep)).constData()) != 0)
            return failed(partPath(keep), errno);
    }
    for (int number = keep - 1; number >= 1; --number)
        if (identity(partPath(number), id) &&
            (!ours.contains(id) || !renameNew(partPath(number), partPath(number + 1))))
            return failed(partPath(number), ours.contains(id) ? errno : EEXIST);
    if (!renameNew(name, partPath(1)))
        return failed(name, errno);
    // A new file of its own: one that another program made meanwhile is not taken over.
    const int fd = ::open(QFile::encodeName(name).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(name, errno); // the lines go on in what is now FILE.1
    struct stat st = {};
    if (::fstat(fd, &st) == 0)
        ours.append({quint64(st.st_dev), quint64(st.st_ino)});
    file.close();
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        partError = QStringLiteral("%1: %2").arg(name, file.errorString());
        return false;
    }
    ++part;
    const QByteArray line = Line(Now(), start + ", part " + QByteArray::number(part)) + '\n';
    const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
    if (n != ssize_t(line.size())) {
        if (n > 0) [[maybe_unused]]
            const int cut = ::ftruncate(fd, 0);
        size = partStart = 0;
        return failed(name, n < 0 ? errno : ENOSPC);
    }
    size = partStart = line.size();
    return true;
}

} // namespace Record
