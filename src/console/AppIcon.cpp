#include "AppIcon.h"

#include <QDir>

QIcon AppIcon() {
    // PNG only, one file a size: QtGui reads them without an image format plugin.
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString &name : sizes.entryList({QStringLiteral("*.png")}))
        icon.addFile(sizes.filePath(name));
    return icon;
}
