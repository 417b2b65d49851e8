#include "PortWindow.h"

#include "PortDevices.h"
#include "modResorce.h"

#include <QAction>

namespace {

MenuGroup addGroup(QMenu *parent, const char *name, const QStringList &captions) {
    MenuGroup group;
    for (const QString &caption : captions) {
        QAction *item = parent->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        group.append(item);
    }
    return group;
}

template <typename Handler>
void wire(const MenuGroup &group, PortControl *control, Handler handler) {
    for (qsizetype i = 0; i < group.size(); ++i)
        QObject::connect(group.at(i), &QAction::triggered, group.at(i),
                         [control, handler, i] { (control->*handler)(qint16(i)); });
}

} // namespace

PortWindow::PortWindow(const QMap<qint16, QString> &devices) {
    labCommStatus.setObjectName(QStringLiteral("labCommStatus"));
    labMessage.setObjectName(QStringLiteral("labMessage"));
    menPortOpen = menComm.addMenu(QStringLiteral("Port &Open"));
    menPortOpen->setObjectName(QStringLiteral("menPortOpen"));
    menCommNo = addGroup(menPortOpen, "menCommNo", {"Comm 1", "Comm 2", "Comm 3", "Comm 4"});
    menPortClose = menComm.addAction(QStringLiteral("Port &Close"));
    menPortClose->setObjectName(QStringLiteral("menPortClose"));
    menComm.addSeparator();
    menBaudrateValue = addGroup(menComm.addMenu(QStringLiteral("&Baud rate")), "menBaudrateValue",
                                {"1200", "2400", "4800", "9600", "19200"});
    menBitlengthValue = addGroup(menComm.addMenu(QStringLiteral("Bit &Length")),
                                 "menBitlengthValue", {"7 bits", "8 bits"});
    menParityValue = addGroup(menComm.addMenu(QStringLiteral("&Parity")), "menParityValue",
                              {"Even", "Odd", "None"});
    menStopbitValue = addGroup(menComm.addMenu(QStringLiteral("&Stop Bit")), "menStopbitValue",
                               {"1 bit", "2 bits"});
    menBCClengthValue = addGroup(menComm.addMenu(QStringLiteral("BCC le&ngth")),
                                 "menBCClengthValue", {"1 byte", "2 byte + CR"});

    MSComm1.SetDeviceMap(devices);
    ShowPortDevices(menCommNo, MSComm1);

    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    PortView view;
    view.labCommStatus = &labCommStatus;
    view.labMessage = &labMessage;
    view.menPortOpen = menPortOpen->menuAction();
    view.menPortClose = menPortClose;
    view.menCommNo = menCommNo;
    view.menBaudrateValue = menBaudrateValue;
    view.menBitlengthValue = menBitlengthValue;
    view.menParityValue = menParityValue;
    view.menStopbitValue = menStopbitValue;
    view.menBCClengthValue = menBCClengthValue;
    control = std::make_unique<PortControl>(MSComm1, view);

    wire(menCommNo, control.get(), &PortControl::menCommNo_Click);
    wire(menBaudrateValue, control.get(), &PortControl::menBaudrateValue_Click);
    wire(menBitlengthValue, control.get(), &PortControl::menBitlengthValue_Click);
    wire(menParityValue, control.get(), &PortControl::menParityValue_Click);
    wire(menStopbitValue, control.get(), &PortControl::menStopbitValue_Click);
    wire(menBCClengthValue, control.get(), &PortControl::menBCClengthValue_Click);
    QObject::connect(menPortClose, &QAction::triggered, menPortClose,
                     [this] { control->menPortClose_Click(); });
    QObject::connect(&MSComm1, &MSComm::DeviceLost, &MSComm1,
                     [this](const QString &description) { control->DeviceLost(description); });

    control->StartUp();
}

const MenuGroup &PortWindow::Group(const QString &name) const {
    static const MenuGroup none;
    if (name == QLatin1String("menCommNo"))
        return menCommNo;
    if (name == QLatin1String("menBaudrateValue"))
        return menBaudrateValue;
    if (name == QLatin1String("menBitlengthValue"))
        return menBitlengthValue;
    if (name == QLatin1String("menParityValue"))
        return menParityValue;
    if (name == QLatin1String("menStopbitValue"))
        return menStopbitValue;
    if (name == QLatin1String("menBCClengthValue"))
        return menBCClengthValue;
    return none;
}
