#include "OpenFailure.h"

#include "Quoted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {
// The permissions as ls -l shows them: crw-rw---- .
QString modeText(mode_t mode) {
    QString text(S_ISCHR(mode) ? u'c' : S_ISBLK(mode) ? u'b' : S_ISDIR(mode) ? u'd' : u'-');
    const char *letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

// The reasons QSerialPort gives for a device that another program holds: its lock file, or the
// exclusive mode of the terminal (EBUSY).
bool heldByAnother(const QString &reason) {
    return reason.contains(QLatin1String("while locking the device")) ||
           reason == QString::fromLocal8Bit(std::strerror(EBUSY));
}

// The processes other than this one that have path open, as /proc lists their descriptors.
QList<qint64> openers(const QString &path) {
    QList<qint64> found;
    const qint64 self = ::getpid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(entry));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == path) {
                found << pid;
                break;
            }
    }
    return found;
}
} // namespace

qint64 DeviceHolder(const QString &path) {
    // The serial library's lock: LCK.. and the name below /dev, each / as _, in the first lock
    // folder that holds one; its first line is the holder's PID.
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    for (const QString &folder :
         {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
          QStringLiteral("/var/tmp"), QDir::tempPath()}) {
        const QString lock = folder + QStringLiteral("/LCK..") + name;
        qint64 pid = 0;
        QString host, application;
        if (QFile::exists(lock) && QLockFile(lock).getLockInfo(&pid, &host, &application) &&
            pid > 0)
            return pid;
    }
    // Held without that lock (a program that set the terminal's exclusive mode): the one
    // other process that has it open, if there is just one.
    const QList<qint64> pids = openers(path);
    return pids.size() == 1 ? pids.first() : 0;
}
#else
qint64 DeviceHolder(const QString &) {
    return 0;
}
#endif

void ThrowOpenFailure(const QString &why, const QByteArray &words) {
    if (words.trimmed() == "Port already in use")
        throw PortBusy(QStringLiteral("the unit is busy: held by another program (the server "
                                      "said \"Port already in use\")"));
    throw Failure(why);
}

QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason,
                            bool &busy) {
    busy = false;
    // The device as the user gave it, which may be anything: quoted safely, without quotes.
    const QString shown = Quoted(device, false);
    QString text = QStringLiteral("%1: %2").arg(shown, reason);
#ifdef Q_OS_UNIX
    // Asked with the effective identity, which is the one the open used.
    const QByteArray file = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, file.constData(), R_OK | W_OK, AT_EACCESS) == 0) {
        // Access is given, so a refused lock is another program holding the device.
        if (heldByAnother(reason)) {
            busy = true;
            const qint64 holder = DeviceHolder(path);
            return QStringLiteral("%1: the unit is busy: held by another program").arg(shown) +
                   (holder > 0 ? QStringLiteral(" (PID %1)").arg(holder) : QString());
        }
        return text;
    }
    // QSerialPort locks a device, by a file named after it, before it opens it: a path too long
    // to exist fails there as a "Permission error while locking the device". The system's own
    // reason is the true one.
    if (errno == ENAMETOOLONG)
        return QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (errno != EACCES || ::stat(file.constData(), &info) != 0)
        return text;
    const group *owner = ::getgrgid(info.st_gid);
    const QString group =
        owner ? QString::fromLocal8Bit(owner->gr_name) : QString::number(info.st_gid);
    const passwd *holder = ::getpwuid(info.st_uid);
    const QString ownerName =
        holder ? QString::fromLocal8Bit(holder->pw_name) : QString::number(info.st_uid);
    // A group is worth joining only when it may read and write the device, and never root's.
    const bool groupGives =
        info.st_gid != 0 && (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupGives)
        return text + QStringLiteral(". The device's permissions are %1 (owner %2, group %3): "
                                     "membership of no group gives read and write access to it")
                          .arg(modeText(info.st_mode), ownerName, group);
    const passwd *user = ::getpwuid(::geteuid());
    const QString login = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("$USER");
    text += QStringLiteral(". The device belongs to the group %1: opening it needs membership of "
                           "that group (sudo adduser %2 %1, then log in again)")
                .arg(group, login);
#else
    Q_UNUSED(path);
#endif
    return text;
}
