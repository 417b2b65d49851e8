#include "OpenFailure.h"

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

QString DescribeOpenFailure(const QString &device, const QString &path, const QString &reason) {
    QString text = QStringLiteral("%1: %2").arg(device, reason);
#ifdef Q_OS_UNIX
    // Asked with the effective identity, which is the one the open used. A device that is
    // only locked or busy passes this test and gets no hint.
    const QByteArray file = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, file.constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return text;
    // QSerialPort locks a device, by a file named after it, before it opens it: a path too long
    // to exist fails there as a "Permission error while locking the device". The system's own
    // reason is the true one.
    if (errno == ENAMETOOLONG)
        return QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (errno != EACCES || ::stat(file.constData(), &info) != 0)
        return text;
    const group *owner = ::getgrgid(info.st_gid);
    const QString group =
        owner ? QString::fromLocal8Bit(owner->gr_name) : QString::number(info.st_gid);
    const passwd *user = ::getpwuid(::geteuid());
    const QString login = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("$USER");
    text += QStringLiteral(". The device belongs to the group %1: opening it needs membership of "
                           "that group (sudo adduser %2 %1, then log in again)")
                .arg(group, login);
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        text += QStringLiteral(", and the group needs read and write access to it (sudo chmod "
                               "g+rw %1)")
                    .arg(path);
#else
    Q_UNUSED(path);
#endif
    return text;
}
