#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <algorithm>

namespace utils {

enum class ChronologicalOrder { newestFirst, oldestFirst };

// The moment a dated record sorts by: its day text read as ISO-8601 (a day key is that day's local
// midnight), else its creation time.
QDateTime chronologicalKey(const QString& dayText, const QDateTime& createdAt);

// A new list of the items ordered by day, then by creation time; the input is left as it is.
template <class T, class DayOf, class CreatedAtOf>
QList<T> sortedChronologically(const QList<T>& items, DayOf dayOf, CreatedAtOf createdAtOf,
                               ChronologicalOrder order)
{
    struct Keyed {
        QDateTime key;
        QDateTime created;
        qsizetype index;
    };
    QList<Keyed> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QDateTime created = createdAtOf(items.at(i));
        keyed.append({chronologicalKey(dayOf(items.at(i)), created), created, i});
    }
    const bool newest = order == ChronologicalOrder::newestFirst;
    std::stable_sort(keyed.begin(), keyed.end(), [newest](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return newest ? b.key < a.key : a.key < b.key;
        return newest ? b.created < a.created : a.created < b.created;
    });
    QList<T> out;
    out.reserve(items.size());
    for (const Keyed& k : keyed)
        out.append(items.at(k.index));
    return out;
}

} // namespace utils
