/*
 * Turns remembered lines into stored maps and back, and gives the lower-case key by which two
 * lines count as the same. Both readers end in the one that takes a table of parsed times. A
 * caller reading many entries passes the same table to each call, and each readable time is added
 * to it for the entries that follow.
 */
#include "models/dictionary_entry.h"

#include "models/record_mapping.h"
#include "utils/date_helpers.h"

#include <cmath>

namespace models {

namespace {
const QString kText = QStringLiteral("text");
const QString kUses = QStringLiteral("uses");
const QString kLastUsed = QStringLiteral("lastUsed");
} // namespace

std::optional<DictionaryEntry> DictionaryEntry::fromMap(const cloud::Value& value)
{
    // This table lasts for one call only, so nothing parsed here is reused later.
    QHash<QString, QDateTime> times;
    return fromMap(value, times);
}

std::optional<DictionaryEntry> DictionaryEntry::fromMap(const cloud::Value& value, QHash<QString, QDateTime>& times)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    DictionaryEntry e;
    e.text = readText(m, kText).trimmed();
    if (e.text.isEmpty())
        return std::nullopt;
    const cloud::Value uses = m.value(kUses);
    // An infinite or NaN count has no qint64 value, so it leaves uses at 1, as a non-number does;
    // 2.9 is read as 2.
    if (uses.isNumber() && std::isfinite(uses.toDouble()))
        e.uses = qint64(std::trunc(uses.toDouble()));
    const QString lastUsed = readOptionalText(m, kLastUsed).value_or(QString());
    const auto known = times.constFind(lastUsed);
    if (known != times.constEnd()) {
        e.lastUsed = *known;
    } else {
        // Only a readable time is kept: an unreadable one stands for "now", which differs at each reading.
        const std::optional<QDateTime> parsed = utils::parseIsoDateTime(lastUsed);
        if (parsed)
            times.insert(lastUsed, *parsed);
        e.lastUsed = parsed.value_or(QDateTime::currentDateTime());
    }
    return e;
}

cloud::ValueMap DictionaryEntry::toMap() const
{
    // The pattern writes no zone, so the time must be made local first; a UTC time would otherwise
    // be stored with UTC digits and no sign of it.
    return {{kText, text},
            {kUses, uses},
            {kLastUsed, lastUsed.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
}

QString DictionaryEntry::key() const
{
    return text.toLower();
}

DictionaryEntry DictionaryEntry::renamed(const QString& newText) const
{
    // Uses and lastUsed carry over to the new wording, which is taken as given, without the
    // trimming done on reading.
    DictionaryEntry copy = *this;
    copy.text = newText;
    return copy;
}

bool isLearnableLine(const QString& line)
{
    return line.trimmed().size() > 2;
}

} // namespace models
