/*
 * Builds the text of a JSON object member by member. Each insert turns its value into JSON text
 * and hands it to put, which files it under its key in a sorted list; toJson then only has to join
 * the members with commas. Both String overloads write the quoted strings, for keys as well as
 * values, and share the ASCII escapes.
 */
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
char *ascii(char *at, char16_t c) {
    // Takes c below 0x80 only and returns the place after the last byte written, from which the
    // caller goes on.
    if (c >= 0x20 && c != '"' && c != '\\') {
        *at++ = char(c);
        return at;
    }
    *at++ = '\\';
    switch (c) {
    case '"':
        *at++ = '"';
        break;
    case '\\':
        *at++ = '\\';
        break;
    case '\b':
        *at++ = 'b';
        break;
    case '\f':
        *at++ = 'f';
        break;
    case '\n':
        *at++ = 'n';
        break;
    case '\r':
        *at++ = 'r';
        break;
    case '\t':
        *at++ = 't';
        break;
    default:
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = hexDigit(c >> 4);
        *at++ = hexDigit(c & 0xF);
    }
    return at;
}

// The strings are written through a pointer into room for their longest form (six bytes for
// one character: an escape), then cut to size; appending a byte at a time costs several times
// as much.
QByteArray room(qsizetype characters) {
    // The 2 is for the quotes. The array starts uninitialized and the writers check no bound, so
    // each must truncate it, and a form longer than six bytes for one character would need a
    // larger factor here.
    return QByteArray(characters * 6 + 2, Qt::Uninitialized);
}

} // namespace

QByteArray JsonFields::String(QLatin1String text) {
    QByteArray out = room(text.size());
    char *at = out.data();
    *at++ = '"';
    for (const char byte : text) {
        // char may be signed: without the cast, bytes from 0x80 up could be negative and pass for
        // ASCII. 0xE9 becomes the two bytes C3 A9.
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            at = ascii(at, c);
        } else {
            *at++ = char(0xC0 | c >> 6);
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
    out.truncate(at - out.constData());
    return out;
}

QByteArray JsonFields::String(QStringView text) {
    QByteArray out = room(text.size());
    char *at = out.data();
    *at++ = '"';
    const char16_t *from = text.utf16();
    const char16_t *const end = from + text.size();
    while (from != end) {
        const char16_t c = *from++;
        // Surrogates lie above 0x800, so both surrogate branches must stand before the three-byte
        // one, which would otherwise encode each half as a character. The test against end keeps a
        // high surrogate in last place from reading past the text.
        if (c < 0x80) {
            at = ascii(at, c);
        } else if (c < 0x800) {
            *at++ = char(0xC0 | c >> 6);
            *at++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && from != end && QChar::isLowSurrogate(*from)) {
            // Takes the second half as well: D83D DE00 is U+1F600, written F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, *from++);
            *at++ = char(0xF0 | u >> 18);
            *at++ = char(0x80 | (u >> 12 & 0x3F));
            *at++ = char(0x80 | (u >> 6 & 0x3F));
            *at++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // No character in UTF-8: the escape, as QJsonDocument writes it.
            *at++ = '\\';
            *at++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *at++ = hexDigit(c >> shift & 0xF);
        } else {
            *at++ = char(0xE0 | c >> 12);
            *at++ = char(0x80 | (c >> 6 & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
    out.truncate(at - out.constData());
    return out;
}

// json must already be a complete JSON value; it is not checked. lower_bound finds the key or the
// place where it belongs, so inserting there keeps the list sorted, which this search and the one
// in contains rely on.
void JsonFields::put(const QString &key, const QByteArray &json) {
    const auto at =
        std::lower_bound(members.begin(), members.end(), key,
                         [](const auto &member, const QString &k) { return member.first < k; });
    // The member's whole text, key and colon with the value.
    QByteArray member = String(QStringView(key));
    member += ':';
    member += json;
    if (at != members.end() && at->first == key)
        at->second = std::move(member);
    else
        members.insert(at, {key, std::move(member)});
}

bool JsonFields::contains(const QString &key) const {
    const auto at =
        std::lower_bound(members.begin(), members.end(), key,
                         [](const auto &member, const QString &k) { return member.first < k; });
    return at != members.end() && at->first == key;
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
    // The shortest digits that read back as the same double: 0.1 stays 0.1 and does not grow to 17
    // digits.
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
        // More than the bracket means a value came before, even an empty one, as that is written
        // as two quotes. An empty list gives [].
        if (json.size() > 1)
            json += ',';
        json += String(QStringView(value));
    }
    put(key, json + ']');
    return *this;
}

JsonFields &JsonFields::insert(const QString &key, const JsonFields &object) {
    // The object's text is taken now; members added to it later don't appear here.
    put(key, object.toJson());
    return *this;
}

QByteArray JsonFields::toJson() const {
    // Two braces, and a comma for each member, one more than is used: members of 5 and 7 bytes
    // reserve 16 and fill 15.
    qsizetype size = 2;
    for (const auto &member : members)
        size += member.second.size() + 1;
    QByteArray out;
    out.reserve(size);
    out += '{';
    for (const auto &member : members) {
        if (out.size() > 1)
            out += ',';
        out += member.second;
    }
    out += '}';
    return out;
}

QJsonObject JsonFields::toObject() const {
    // Parses the whole text again on each call, and changes to the result don't come back into
    // these members.
    return QJsonDocument::fromJson(toJson()).object();
}
