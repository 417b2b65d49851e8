#include "PortWindow.h"

PortWindow::PortWindow(const QMap<qint16, QString> &devices)
    : window(devices), labCommStatus(*window.labCommStatus), labMessage(*window.labMessage),
      menPortOpen(window.menPortOpen), menPortClose(window.menPortClose),
      menCommNo(window.menCommNo), menBaudrateValue(window.menBaudrateValue),
      menBitlengthValue(window.menBitlengthValue), menParityValue(window.menParityValue),
      menStopbitValue(window.menStopbitValue), menBCClengthValue(window.menBCClengthValue),
      MSComm1(window.MSComm1), control(window.portControl) {}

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
