// Monitor scaling: the cost of ShowMonitor per line once the monitor holds 1,000, 10,000,
// 100,000 and 300,000 lines, the resident memory per line, and whether the window still
// repaints and scrolls at that size (grab of the window, scroll to the top and to the bottom
// with a repaint of the viewport). Offscreen, the real frmMain.

#include "BenchUtil.h"
#include "frmMain.h"
#include "modResorce.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace bench;

namespace {
const QByteArray Frame = QByteArray::fromHex("02413132330372");

// Traffic as it looks in a session: a received data frame and the ACK sent for it.
void appendLine(frmMain &w, int i) {
    if (i % 2)
        w.ShowMonitor(modResorce::ACK, QByteArrayLiteral("SD:"));
    else
        w.ShowMonitor(Frame, QByteArrayLiteral("RD:"));
}

double msOf(const std::function<void()> &f) {
    const double t0 = nowUs();
    f();
    return (nowUs() - t0) / 1e3;
}
} // namespace

int main(int argc, char *argv[]) {
    std::vector<int> sizes{1000, 10000, 100000, 300000};
    int sample = 2000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--sample"))
            sample = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--max")) {
            const int max = std::atoi(argv[++i]);
            sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [&](int n) { return n > max; }),
                        sizes.end());
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    frmMain w;
    w.show();
    QApplication::processEvents();
    if (!w.txtMonitor) {
        row(QStringLiteral("monitor"), QStringLiteral("ShowMonitor per line"),
            QStringLiteral("not measured: the monitor is not in place"),
            QStringLiteral("≤ 1.5× at 300k of at 1k"), QStringLiteral("n/a"));
        return 0;
    }
    w.cmdClearMonitor_Click();
    QApplication::processEvents();
    const long rss0 = residentBytes();
    QScrollBar *bar = w.txtMonitor->verticalScrollBar();

    int lines = 0;
    double costAt1k = 0, costAtMax = 0;
    for (int target : sizes) {
        const double t0 = nowUs();
        while (lines < target) {
            appendLine(w, lines++);
            if (lines % 1000 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        const double fillS = (nowUs() - t0) / 1e6;
        const long rss = residentBytes();
        const int blocks = w.txtMonitor->blockCount();

        // Append alone, then append with the event processing (relayout, repaint) after each
        // line, as when lines come in one by one.
        // The median of five chunks, so that a moment of load elsewhere does not decide it.
        std::vector<double> chunks;
        for (int c = 0; c < 5; ++c) {
            chunks.push_back(msOf([&] {
                                 for (int i = 0; i < sample / 5; ++i)
                                     appendLine(w, lines + i);
                             }) *
                             1e3 / (sample / 5));
            lines += sample / 5;
            QApplication::processEvents();
        }
        const double append = stats(chunks).median;
        std::fprintf(stderr, "monitor: chunks at %d lines:", target);
        for (double c : chunks)
            std::fprintf(stderr, " %.1f", c);
        std::fprintf(stderr, " µs/line\n");
        QApplication::processEvents();
        const double withPaint = msOf([&] {
                                     for (int i = 0; i < sample; ++i) {
                                         appendLine(w, lines + i);
                                         QApplication::processEvents();
                                     }
                                 }) *
                                 1e3 / sample;
        lines += sample;

        QImage grabbed;
        const double grabMs = msOf([&] { grabbed = w.grab().toImage(); });
        QImage top, bottom;
        const double topMs = msOf([&] {
            bar->setValue(bar->minimum());
            w.txtMonitor->viewport()->repaint();
        });
        top = w.txtMonitor->viewport()->grab().toImage();
        const double bottomMs = msOf([&] {
            bar->setValue(bar->maximum());
            w.txtMonitor->viewport()->repaint();
        });
        bottom = w.txtMonitor->viewport()->grab().toImage();
        const bool scrolls = !grabbed.isNull() && bar->maximum() > 0 && top != bottom;

        if (target == sizes.front())
            costAt1k = append;
        costAtMax = append;
        std::fprintf(stderr, "monitor: %d lines filled in %.1f s, %d blocks\n", target, fillS,
                     blocks);
        row(QStringLiteral("monitor"),
            QStringLiteral("ShowMonitor at %1 lines")
                .arg(QLocale(QLocale::English).toString(target)),
            QStringLiteral("%1 µs/line, %2 µs/line with repaint; %3 bytes resident/line; grab %4 "
                           "ms, scroll top %5 ms, bottom %6 ms%7")
                .arg(num(append, 1), num(withPaint, 1), num(double(rss - rss0) / target, 0),
                     num(grabMs, 1), num(topMs, 1), num(bottomMs, 1),
                     scrolls ? QString() : QStringLiteral(" — **does not scroll/repaint**")));
    }
    const double ratio = costAtMax / costAt1k;
    row(QStringLiteral("monitor"),
        QStringLiteral("cost per line at %1 vs at %2 lines")
            .arg(QLocale(QLocale::English).toString(sizes.back()),
                 QLocale(QLocale::English).toString(sizes.front())),
        QStringLiteral("%1×").arg(num(ratio, 2)), QStringLiteral("≤ 1.5×"), yesNo(ratio <= 1.5));
    return 0;
}
