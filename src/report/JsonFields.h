#pragma once
// The members of one JSON object of kxpz-run's jsonl output, written as QJsonDocument writes an
// object in its compact form: the members in the order of their keys, each key once (a second
// insert replaces the value), strings in UTF-8 with the same escapes, numbers in the same form.
// Each value becomes its JSON text when it is inserted, so a line is a few byte arrays joined.
// QJsonObject and QJsonDocument in its place cost some 10 us of CPU a line, 0.05 ms of a Read
// transaction with jsonl: about what such a run is ahead of a pyserial loop (bench/RESULTS.md).
// Reading JSON stays with QJsonDocument.

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class JsonFields {
public:
    JsonFields &insert(const QString &key, const QString &value);
    // Bytes read as Latin-1, one character each (what the monitor and the record show).
    JsonFields &insert(const QString &key, QLatin1String value);
    JsonFields &insert(const QString &key, int value);
    JsonFields &insert(const QString &key, qint64 value);
    // Not finite: null, as QJsonDocument writes it.
    JsonFields &insert(const QString &key, double value);
    JsonFields &insert(const QString &key, bool value);
    // An array of strings.
    JsonFields &insert(const QString &key, const QStringList &values);
    JsonFields &insert(const QString &key, const JsonFields &object);
    // A C string would otherwise be taken as a bool.
    JsonFields &insert(const QString &key, const char *value) = delete;

    bool isEmpty() const { return members.isEmpty(); }
    bool contains(const QString &key) const;
    QByteArray toJson() const;
    // The object read back (for callers that look at a member).
    QJsonObject toObject() const;

    // A string as a JSON string, quotes included.
    static QByteArray String(QStringView text);
    static QByteArray String(QLatin1String text);

private:
    void put(const QString &key, const QByteArray &json);
    // The key, and the member as written ("key":value), in key order.
    QList<std::pair<QString, QByteArray>> members;
};
