#include "UnitModel.h"

#include "UnitFrame.h"

#include <algorithm>

using namespace UnitFrame;

namespace {

QString CommandName(const QByteArray &body) {
    if (body.isEmpty())
        return QStringLiteral("empty command");
    switch (body.at(0)) {
    case '1':
        return QStringLiteral("Read");
    case '3':
        return QStringLiteral("Write");
    case '0':
        return QStringLiteral("Operation Prohibit");
    case '<':
        return QStringLiteral("Reset");
    case ':':
        return QStringLiteral("Communication Check");
    case '=':
        return QStringLiteral("Status Check");
    case '2':
        return QStringLiteral("Read Wait");
    case '4':
        return QStringLiteral("Write Wait");
    case ';':
        return QStringLiteral("Eject Card");
    case 'p':
        return QStringLiteral("EEPROM Open");
    case 'v':
        return QStringLiteral("EEPROM Close");
    case 's':
        return QStringLiteral("EEPROM Read");
    case 'q':
        return QStringLiteral("EEPROM Write Start");
    case 't':
        return QStringLiteral("EEPROM Write");
    case 'r':
        return QStringLiteral("EEPROM Write End");
    default:
        return QStringLiteral("unknown command");
    }
}

bool IsEepromCode(char code) {
    return code == 'v' || code == 's' || code == 'q' || code == 't' || code == 'r';
}

} // namespace

QByteArray UnitConfig::DefaultCard() {
    return QByteArrayLiteral("Card first\x1f"
                             "Card second\x1f"
                             "Card third");
}

UnitModel::UnitModel(UnitConfig config) : cfg(std::move(config)), card(cfg.cardData) {}

UnitEvents UnitModel::receive(const QByteArray &bytes, qint64 now) {
    UnitEvents out = expire(now);
    const int checkLength = CheckLength(cfg.bccMode);
    for (const char c : bytes) {
        if (partial.isEmpty()) {
            if (c == STX) {
                flushStray(now, out);
                partial = QByteArray(1, c);
            } else if (c == ACK || c == NAK || c == DLE) {
                flushStray(now, out);
                takeControl(c, now, out);
            } else {
                stray += c;
            }
            continue;
        }
        const qsizetype etx = partial.indexOf(ETX);
        if (etx < 0 && c == STX) {
            out.append(
                {UnitEvent::Heard, now, partial, QStringLiteral("incomplete frame dropped")});
            partial = QByteArray(1, c);
            continue;
        }
        partial += c;
        if (etx >= 0 && partial.size() == etx + 1 + checkLength) {
            const QByteArray frame = partial;
            partial.clear();
            takeFrame(frame, now, out);
        }
    }
    flushStray(now, out);
    if (!bytes.isEmpty())
        lastByteAt = now;
    return out;
}

UnitEvents UnitModel::expire(qint64 now) {
    UnitEvents out;
    if (!partial.isEmpty() && now - lastByteAt >= cfg.interCharTimeoutMs) {
        out.append({UnitEvent::Heard, now, partial, QStringLiteral("incomplete frame dropped")});
        partial.clear();
    }
    if (swipeBody && now >= swipeDeadline) {
        out.append({UnitEvent::Note, now, {}, QStringLiteral("swipe given up: no answer")});
        swipeBody.reset();
    }
    return out;
}

std::optional<qint64> UnitModel::deadline() const {
    std::optional<qint64> due;
    if (!partial.isEmpty())
        due = lastByteAt + cfg.interCharTimeoutMs;
    if (swipeBody)
        due = due ? std::min(*due, swipeDeadline) : swipeDeadline;
    return due;
}

UnitEvents UnitModel::swipe(qint64 now) {
    UnitEvents out = expire(now);
    if (swipeBody) {
        out.append({UnitEvent::Note,
                    now,
                    {},
                    QStringLiteral("swipe ignored: the last one still waits for its answer")});
        return out;
    }
    out.append({UnitEvent::Note, now, {}, QStringLiteral("card swiped")});
    swipeBody = 'A' + card;
    swipeSends = 0;
    sendSwipe(now, out);
    return out;
}

void UnitModel::sendSwipe(qint64 now, UnitEvents &out) {
    ++swipeSends;
    sendData(*swipeBody, now, QStringLiteral("card data, send %1").arg(swipeSends), out);
    swipeDeadline = lineFreeAt + cfg.swipeTimeoutMs;
}

void UnitModel::takeControl(char c, qint64 now, UnitEvents &out) {
    const QByteArray byte(1, c);
    if (!swipeBody) {
        out.append({UnitEvent::Heard, now, byte, QStringLiteral("nothing waits for an answer")});
        return;
    }
    if (c == ACK) {
        out.append({UnitEvent::Heard, now, byte, QStringLiteral("ACK: swipe acknowledged")});
        swipeBody.reset();
    } else if (c == DLE) {
        out.append({UnitEvent::Heard, now, byte, QStringLiteral("DLE: swipe given up")});
        swipeBody.reset();
    } else if (swipeSends >= cfg.maxSwipeSends) {
        out.append({UnitEvent::Heard, now, byte,
                    QStringLiteral("NAK: swipe given up after %1 sends").arg(swipeSends)});
        swipeBody.reset();
    } else {
        out.append({UnitEvent::Heard, now, byte, QStringLiteral("NAK: sending the card again")});
        sendSwipe(now, out);
    }
}

void UnitModel::flushStray(qint64 now, UnitEvents &out) {
    if (stray.isEmpty())
        return;
    out.append({UnitEvent::Heard, now, stray, QStringLiteral("not a frame, ignored")});
    stray.clear();
}

void UnitModel::takeFrame(const QByteArray &frame, qint64 now, UnitEvents &out) {
    if (!Intact(frame, cfg.bccMode)) {
        out.append({UnitEvent::Heard, now, frame, QStringLiteral("wrong block check")});
        if (cfg.silent)
            return;
        send(QByteArray(1, NAK), now, QStringLiteral("NAK"), out);
        return;
    }
    const QByteArray body = frame.mid(1, frame.size() - 2 - CheckLength(cfg.bccMode));
    out.append({UnitEvent::Heard, now, frame, CommandName(body)});
    if (cfg.silent)
        return;
    if (cfg.nakFirst > 0) {
        // The program sends the same frame again straight after our NAK; anything else, or a
        // repeat much later, is a new command.
        if (body != nakBody || now - lastNakAt > cfg.resendWindowMs)
            nakSends = 0;
        if (nakSends < cfg.nakFirst) {
            ++nakSends;
            nakBody = body;
            lastNakAt = now;
            send(QByteArray(1, NAK), now,
                 QStringLiteral("NAK on demand, %1 of %2").arg(nakSends).arg(cfg.nakFirst), out);
            return;
        }
        nakSends = 0;
        nakBody.clear();
    }
    answer(body, now, out);
}

void UnitModel::lineOpened() {
    nakSends = 0;
    nakBody.clear();
}

void UnitModel::answer(const QByteArray &body, qint64 now, UnitEvents &out) {
    const QByteArray ack(1, ACK);
    const QByteArray can(1, CAN);
    const char code = body.isEmpty() ? '\0' : body.at(0);
    const QByteArray param = body.mid(1);

    if (IsEepromCode(code) && !eepromOpen) {
        send(can, now, QStringLiteral("CAN: EEPROM not open"), out);
        return;
    }
    switch (code) {
    case '1':
        sendData('A' + card, now, QStringLiteral("Read response"), out);
        return;
    case '2':
        sendData('B' + card, now, QStringLiteral("Read data and card hold"), out);
        return;
    case '3':
        card = param;
        sendData('C' + card, now, QStringLiteral("Write verify response"), out);
        return;
    case '4':
        card = param;
        sendData('D' + card, now, QStringLiteral("Write data and card hold"), out);
        return;
    case '0':
    case '<':
    case ':':
    case '=':
    case ';':
        send(ack, now, QStringLiteral("ACK"), out);
        return;
    case 'p':
        if (param != cfg.eepromPassword) {
            send(can, now, QStringLiteral("CAN: wrong EEPROM password"), out);
            return;
        }
        eepromOpen = true;
        send(ack, now, QStringLiteral("ACK: EEPROM open"), out);
        return;
    case 'v':
        eepromOpen = false;
        eepromWriting = false;
        send(ack, now, QStringLiteral("ACK: EEPROM closed"), out);
        return;
    case 's':
        if (param.isEmpty()) {
            send(can, now, QStringLiteral("CAN: no EEPROM address"), out);
            return;
        }
        sendData('s' + param + ',' + eeprom.value(param, QByteArrayLiteral("00")), now,
                 QStringLiteral("EEPROM Data response"), out);
        return;
    case 'q':
        eepromWriting = true;
        send(ack, now, QStringLiteral("ACK: EEPROM write started"), out);
        return;
    case 't': {
        const qsizetype comma = param.indexOf(',');
        if (!eepromWriting) {
            send(can, now, QStringLiteral("CAN: no EEPROM Write Start"), out);
        } else if (comma <= 0) {
            send(can, now, QStringLiteral("CAN: expected address,value"), out);
        } else {
            eeprom.insert(param.left(comma), param.mid(comma + 1));
            send(ack, now, QStringLiteral("ACK: EEPROM written"), out);
        }
        return;
    }
    case 'r':
        if (!eepromWriting) {
            send(can, now, QStringLiteral("CAN: no EEPROM Write Start"), out);
            return;
        }
        eepromWriting = false;
        send(ack, now, QStringLiteral("ACK: EEPROM write ended"), out);
        return;
    default:
        send(can, now, QStringLiteral("CAN: unknown command"), out);
        return;
    }
}

void UnitModel::sendData(const QByteArray &body, qint64 now, const QString &note, UnitEvents &out) {
    ++dataFramesSent;
    QByteArray frame = Make(body, cfg.bccMode);
    QString what = note;
    if (cfg.corruptEvery > 0 && dataFramesSent % cfg.corruptEvery == 0) {
        frame = Spoil(frame, cfg.bccMode);
        what += QStringLiteral(", block check spoiled");
    }
    send(frame, now, what, out);
}

void UnitModel::send(const QByteArray &bytes, qint64 now, const QString &note, UnitEvents &out) {
    const qint64 at = std::max(now, lineFreeAt);
    if (cfg.splitMs > 0 && bytes.size() > 1) {
        const qsizetype half = bytes.size() / 2;
        out.append(
            {UnitEvent::Send, at, bytes.left(half), note + QStringLiteral(" (part 1 of 2)")});
        out.append({UnitEvent::Send, at + cfg.splitMs, bytes.mid(half),
                    note + QStringLiteral(" (part 2 of 2)")});
        lineFreeAt = at + cfg.splitMs;
    } else {
        out.append({UnitEvent::Send, at, bytes, note});
        lineFreeAt = at;
    }
}
