#include "OpenFailure.h"

#include "Quoted.h"

#include <QFile>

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
} // namespace
#endif

QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason) {
    // The device as the user gave it, which may be anything: quoted safely, without quotes.
    const QString shown = Quoted(device, false);
    QString text = QStringLiteral("%1: %2").arg(shown, reason);
#ifdef Q_OS_UNIX
    // Asked with the effective identity, which is the one the open used.
    const QByteArray file = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, file.constData(), R_OK | W_OK, AT_EACCESS) == 0) {
        // Access is given, so a refused lock is another program holding the device.
        if (heldByAnother(reason))
            return QStringLiteral("%1: the device is in use by another program").arg(shown);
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
