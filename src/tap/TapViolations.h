#pragma once
// The violations a tap run keeps for its end: counted by rule, and of each rule the first
// texts only, so that what the run holds stays bounded however long the line breaks the rules
// (random bytes both ways break one several thousand times a second).

#include <QByteArray>
#include <QList>

#include <utility>

class TapViolations {
public:
    // The texts kept of each rule; the end lists them and then how many more there were.
    static constexpr int Kept = 100;

    void Add(const QByteArray &rule, const QByteArray &text);

    struct Rule {
        QByteArray name;
        QList<QByteArray> first; // the first Kept texts, in order
        qint64 count = 0;        // all of them
    };
    // In the order the rules were first broken.
    const QList<Rule> &Rules() const { return rules; }
    qint64 Total() const { return total; }
    bool IsEmpty() const { return total == 0; }

    // The end's lines, rule by rule: its kept texts, then "and N more RULE violations" when
    // there were more.
    QList<std::pair<QByteArray, QByteArray>> EndLines() const; // rule, text
    // "block-check 3, unanswered 1": the counts for the Summary.
    QByteArray CountsText() const;

private:
    QList<Rule> rules; // a handful: a list is quicker than a map
    qint64 total = 0;
};
