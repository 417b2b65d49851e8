#pragma once
// A private X server (Xvfb) with, optionally, a real window manager (openbox), started by the
// test itself, and the X tools that drive and read windows from outside (xdotool, xwininfo,
// xprop). A component that is missing is an error, never a reason to skip.

#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class XServer {
public:
    // screen: the root window's size; windowManager: "openbox", or empty for none.
    XServer(QSize screen, const QString &windowManager);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return error.isEmpty(); }
    QString Error() const { return error; }
    QString display() const { return name; } // ":5"
    QSize screen() const { return size; }
    // The environment for a program that is to show its window here.
    QProcessEnvironment environment() const;

    // Runs an X tool on this display to its end, with the event loop of the caller running
    // meanwhile; returns its standard output, or a null array when it failed.
    QByteArray run(const QString &tool, const QStringList &arguments, int timeoutMs = 10000) const;

    // The top-level window whose title contains title, once visible (0: none within 10 s).
    quint64 findWindow(const QString &title, qint64 pid = 0) const;
    // The client area of a window and its outer frame, in root coordinates.
    QRect clientGeometry(quint64 window) const;
    QRect frameGeometry(quint64 window) const;

private:
    QString error;
    QString name;
    QSize size;
    std::unique_ptr<QProcess> xvfb;
    std::unique_ptr<QProcess> wm;
};
