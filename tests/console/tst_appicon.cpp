// The window's icon is the installed icon: every PNG size under dist/icons/hicolor is built in,
// pixel for pixel, and the main window shows it.

#include "AppIcon.h"
#include "RecordingSeam.h"
#include "frmMain.h"

#include <QDir>
#include <QImage>
#include <QtTest>

class tst_AppIcon : public QObject {
    Q_OBJECT

    static QImage Installed(int size) {
        return QImage(QStringLiteral(KXPZ_ICON_DIR "/%1x%1/apps/org.kxpz.Demo.png").arg(size))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private slots:
    void everyInstalledSizeIsBuiltIn() {
        QList<int> installed;
        const QDir icons(QStringLiteral(KXPZ_ICON_DIR));
        for (const QString &dir : icons.entryList({QStringLiteral("*x*")}, QDir::Dirs))
            if (icons.exists(dir + QStringLiteral("/apps/org.kxpz.Demo.png")))
                installed << dir.section(QLatin1Char('x'), 0, 0).toInt();
        std::sort(installed.begin(), installed.end());
        QList<int> builtIn;
        for (const QSize &s : AppIcon().availableSizes())
            builtIn << s.width();
        std::sort(builtIn.begin(), builtIn.end());
        QVERIFY(installed.contains(16));
        QVERIFY(installed.contains(256));
        QCOMPARE(builtIn, installed);
    }

    void sameDrawing_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 48, 256})
            QTest::addRow("%d", size) << size;
    }
    void sameDrawing() {
        QFETCH(int, size);
        const QImage installed = Installed(size);
        QCOMPARE(installed.size(), QSize(size, size));
        QCOMPARE(
            AppIcon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            installed);
    }

    void theWindowShowsIt() {
        RecordingSeam seam;
        frmMain window(QMap<qint16, QString>{});
        QCOMPARE(window.windowIcon().pixmap(48).toImage().convertToFormat(
                     QImage::Format_ARGB32_Premultiplied),
                 Installed(48));
    }

    void theDesktopIdNamesTheInstalledFiles() {
        QCOMPARE(QByteArray(kDesktopId), QByteArray("org.kxpz.Demo"));
        QVERIFY(QFile::exists(QStringLiteral(KXPZ_ICON_DIR "/scalable/apps/") +
                              QLatin1String(kDesktopId) + QStringLiteral(".svg")));
        QVERIFY(QFile::exists(QStringLiteral(KXPZ_ICON_DIR "/../../") + QLatin1String(kDesktopId) +
                              QStringLiteral(".desktop")));
    }
};

QTEST_MAIN(tst_AppIcon)
#include "tst_appicon.moc"
