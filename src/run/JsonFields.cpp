#include "JsonFields.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

char hexDigit(unsigned value) {
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// An ASCII character as QJsonDocument writes it inside a string.
void ascii(QByteArray &out, char16_t c) {
    if (c >= 0x20 && c != '"' && c != '\\') {
        out += char(c);
        return;
    }
    out += '\\';
    switch (c) {
    case '"':
        out += '"';
        break;
    case '\\':
        out += '\\';
        break;
    case '\b':
        out += 'b';
        break;
    case '\f':
        out += 'f';
        break;
    case '\n':
        out += 'n';
        break;
    case '\r':
        out += 'r';
        break;
    case '\t':
        out += 't';
        break;
    default:
        out += "u00";
        out += hexDigit(c >> 4);
        out += hexDigit(c & 0xF);
    }
}

} // namespace

QByteArray JsonFields::String(QLatin1String text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            ascii(out, c);
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    out += '"';
    return out;
}

QByteArray JsonFields::String(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t c = *at++;
        if (c < 0x80) {
            ascii(out, c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t u = QChar::surrogateToUcs4(c, *at++);
            out += char(0xF0 | u >> 18);
            out += char(0x80 | (u >> 12 & 0x3F));
            out += char(0x80 | (u >> 6 & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // No character in UTF-8: the escape, as QJsonDocument writes it.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigit(c >> shift & 0xF);
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    out += '"';
    return out;
}

void JsonFields::put(const QString &key, QByteArray json) {
    const auto at =
        std::lower_bound(members.begin(), members.end(), key,
                         [](const auto &member, const QString &k) { return member.first < k; });
    if (at != members.end() && at->first == key)
        at->second = std::move(json);
    else
        members.insert(at, {key, std::move(json)});
}

JsonFields &JsonFields::insert(const QString &key, const QString &value) {
    put(key, String(QStringView(value)));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, QLatin1String value) {
    put(key, String(value));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, int value) {
    put(key, QByteArray::number(value));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, qint64 value) {
    put(key, QByteArray::number(value));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, double value) {
    put(key, std::isfinite(value) ? QByteArray::number(value, 'g', QLocale::FloatingPointShortest)
                                  : QByteArray("null"));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, bool value) {
    put(key, value ? QByteArray("true") : QByteArray("false"));
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, const QStringList &values) {
    QByteArray json = "[";
    for (const QString &value : values) {
        if (json.size() > 1)
            json += ',';
        json += String(QStringView(value));
    }
    put(key, json + ']');
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, const JsonFields &object) {
    put(key, object.toJson());
    return *this;
}

QByteArray JsonFields::toJson() const {
    qsizetype size = 2;
    for (const auto &[key, json] : members)
        size += key.size() + json.size() + 4;
    QByteArray out;
    out.reserve(size);
    out += '{';
    for (const auto &[key, json] : members) {
        if (out.size() > 1)
            out += ',';
        out += String(QStringView(key));
        out += ':';
        out += json;
    }
    out += '}';
    return out;
}

QJsonObject JsonFields::toObject() const {
    return QJsonDocument::fromJson(toJson()).object();
}
