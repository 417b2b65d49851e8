/*
 * Groups violations by rule in a list searched from the front, counting every one but storing a
 * limited number of texts, from which the closing lines and the summary are built.
 */
#include "TapViolations.h"

void TapViolations::Add(const QByteArray &rule, const QByteArray &text) {
    ++total;
    for (Rule &r : rules)
        if (r.name == rule) {
            // The count goes on after the texts stop, and EndLines relies on that difference.
            if (r.first.size() < Kept)
                r.first << text;
            ++r.count;
            return;
        }
    rules << Rule{rule, {text}, 1};
}

QList<std::pair<QByteArray, QByteArray>> TapViolations::EndLines() const {
    QList<std::pair<QByteArray, QByteArray>> lines;
    for (const Rule &r : rules) {
        for (const QByteArray &text : r.first)
            lines.append({r.name, text});
        // With 103 violations of a rule, 100 texts are listed and then "and 3 more".
        if (const qint64 more = r.count - r.first.size(); more > 0)
            lines.append({r.name, "and " + QByteArray::number(more) + " more " + r.name +
                                      (more == 1 ? " violation" : " violations")});
    }
    return lines;
}

QByteArray TapViolations::CountsText() const {
    QByteArray text;
    for (const Rule &r : rules)
        text += (text.isEmpty() ? "" : ", ") + r.name + ' ' + QByteArray::number(r.count);
    return text;
}
