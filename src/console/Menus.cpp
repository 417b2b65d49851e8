// The menu tree. Captions carry their access keys; no item has a shortcut key. Items of an
// indexed group share one objectName and carry their index in the "Index" property.

#include "frmMain.h"

#include <QMenu>
#include <QMenuBar>

namespace {
QMenu *submenu(QWidget *parentMenu, QMenu *under, const char *name, const char *caption) {
    auto *menu = new QMenu(QString::fromLatin1(caption), parentMenu);
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    under->addMenu(menu);
    return menu;
}

MenuGroup group(QMenu *under, const char *name, std::initializer_list<const char *> captions) {
    MenuGroup items;
    for (const char *caption : captions) {
        QAction *item = under->addAction(QString::fromLatin1(caption));
        item->setObjectName(QLatin1String(name));
        item->setProperty("Index", int(items.size()));
        item->setCheckable(true);
        items.append(item);
    }
    return items;
}
} // namespace

void frmMain::buildMenus() {
    QMenuBar *bar = menuBar();

    menFile = bar->addMenu(QStringLiteral("&File"));
    menFile->setObjectName(QStringLiteral("menFile"));
    menExit = menFile->addAction(QStringLiteral("E&xit"));
    menExit->setObjectName(QStringLiteral("menExit"));

    menComm = bar->addMenu(QStringLiteral("&Comm"));
    menComm->setObjectName(QStringLiteral("menComm"));
    menPortOpen = submenu(this, menComm, "menPortOpen", "Port &Open");
    menCommNo = group(menPortOpen, "menCommNo", {"Comm 1", "Comm 2", "Comm 3", "Comm 4"});
    menPortClose = menComm->addAction(QStringLiteral("Port &Close"));
    menPortClose->setObjectName(QStringLiteral("menPortClose"));
    menSP = menComm->addSeparator();
    menSP->setObjectName(QStringLiteral("menSP"));
    menBaudrate = submenu(this, menComm, "menBaudrate", "&Baud rate");
    menBaudrateValue =
        group(menBaudrate, "menBaudrateValue", {"1200", "2400", "4800", "9600", "19200"});
    menBitLenght = submenu(this, menComm, "menBitLenght", "Bit &Length");
    menBitlengthValue = group(menBitLenght, "menBitlengthValue", {"7 bits", "8 bits"});
    menParity = submenu(this, menComm, "menParity", "&Parity");
    menParityValue = group(menParity, "menParityValue", {"Even", "Odd", "None"});
    menStopbit = submenu(this, menComm, "menStopbit", "&Stop Bit");
    menStopbitValue = group(menStopbit, "menStopbitValue", {"1 bit", "2 bits"});
    menBCClength = submenu(this, menComm, "menBCClength", "BCC le&ngth");
    menBCClengthValue = group(menBCClength, "menBCClengthValue", {"1 byte", "2 byte + CR"});

    menAbout = bar->addMenu(QStringLiteral("A&bout"));
    menAbout->setObjectName(QStringLiteral("menAbout"));
    menAboutSoftware = menAbout->addAction(QStringLiteral("A&bout Software"));
    menAboutSoftware->setObjectName(QStringLiteral("menAboutSoftware"));
}
