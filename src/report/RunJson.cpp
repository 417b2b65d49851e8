/*
 * Turns run options and port listings into JSON objects. StartFields nests the settings inside one
 * object of run-wide fields and hands it back for the caller to write, while PortListJsonl
 * serialises its objects itself into finished lines. Neither keeps any state between calls.
 */
#include "RunJson.h"

#include "PortIdentity.h"
#include "Version.h"

JsonFields StartFields(const RunOptions &o, const QDateTime &started, int steps) {
    JsonFields fields;
    fields.insert(QStringLiteral("format"), 1);
    fields.insert(QStringLiteral("program"), QStringLiteral("kxpz-run"));
    fields.insert(QStringLiteral("version"), QStringLiteral(KXPZ_VERSION));
    // A local QDateTime prints no offset in ISO form. Fixing the time to its own offset makes the
    // text carry one, such as +02:00, so the instant stays unambiguous elsewhere.
    fields.insert(QStringLiteral("started"),
                  started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("unit"), UnitName(o));
    fields.insert(QStringLiteral("port"), o.port);
    JsonFields settings;
    settings.insert(QStringLiteral("line"), o.settings);
    settings.insert(QStringLiteral("bcc"), o.bcc);
    settings.insert(QStringLiteral("view"),
                    o.ascii ? QStringLiteral("ASCII") : QStringLiteral("HEX"));
    // A repeat or duration of 0 leaves its member out, so a reader must take absence as no such
    // limit given.
    if (o.repeat > 0)
        settings.insert(QStringLiteral("repeat"), o.repeat);
    if (o.durationMs > 0)
        settings.insert(QStringLiteral("durationMs"), o.durationMs);
    settings.insert(QStringLiteral("untilFailure"), o.untilFailure);
    settings.insert(QStringLiteral("stopOnFail"), o.stopOnFail);
    if (o.failOnLineErrors)
        settings.insert(QStringLiteral("failOnLineErrors"), true);
    if (!o.junit.isEmpty())
        settings.insert(QStringLiteral("junit"), o.junit);
    if (!o.log.isEmpty())
        settings.insert(QStringLiteral("log"), o.log);
    fields.insert(QStringLiteral("settings"), settings);
    fields.insert(QStringLiteral("steps"), steps);
    return fields;
}

QByteArray PortListJsonl(const QList<PortListing> &ports) {
    // Four lowercase hex digits, zero-padded: 0x403 gives "0403". Unknown ids give an empty
    // string, which keeps them distinct from a real id of 0, "0000".
    const auto hex = [&](bool known, quint16 id) {
        return known ? QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')) : QString();
    };
    QByteArray lines;
    for (const PortListing &port : ports) {
        JsonFields o;
        o.insert(QStringLiteral("event"), QStringLiteral("port"));
        o.insert(QStringLiteral("device"), port.device);
        o.insert(QStringLiteral("description"), port.description);
        o.insert(QStringLiteral("manufacturer"), port.manufacturer);
        o.insert(QStringLiteral("serialNumber"), port.serialNumber);
        o.insert(QStringLiteral("vendorId"), hex(port.hasUsbIds, port.vendorId));
        o.insert(QStringLiteral("productId"), hex(port.hasUsbIds, port.productId));
        // What --port takes to find this port wherever it is plugged in.
        o.insert(QStringLiteral("identity"), IdentityOf(port));
        o.insert(QStringLiteral("stableNames"), port.byId);
        // The newline ends every object, the last included, so an empty list gives empty output.
        lines += o.toJson() + '\n';
    }
    return lines;
}
