#include "ConsoleTexts.h"

#include <QByteArrayList>

namespace ConsoleTexts {

QByteArray HelpText() {
    static const QByteArrayList lines = {
        "Thank you for using the Lumoro demo software.",
        "It was made with C++ and the Qt 6 toolkit,",
        "using a QSerialPort based serial control.",
        "It is an open example: reuse it freely when",
        "you write software for the Lumoro products.",
        "",
        "[How to operation]",
        "  1: Open communication port.",
        "  2: Select commands list item.",
        "  3: If parameter '( )' is required, input parameter in",
        "     [command parameter] or [write data].",
        "  4: Click [Send Command] button.",
        "  5: View communication contents and message.",
        "",
        "[Memo]",
        "  Monitor description",
        "  SD: Sent data to unit",
        "  RD: Received data from unit",
    };
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

QByteArray AboutBanner(const QByteArray &title, const QByteArray &version, const QByteArray &date) {
    const QByteArray rule(42, '=');
    const QByteArrayList lines = {
        rule,
        "   " + title,
        QByteArray(10, ' ') + version + "    Date:" + date,
        QByteArray("        Lumoro card reader/writer units").leftJustified(42, ' '),
        "        KX-1xxN/3xxN/5xx/9xx series       ",
        "        PZ-1xx/3xx/4xx/6xx/9xx series     ",
        rule,
    };
    return lines.join("\r\n");
}

} // namespace ConsoleTexts
