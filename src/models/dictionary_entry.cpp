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
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    DictionaryEntry e;
    e.text = readText(m, kText).trimmed();
    if (e.text.isEmpty())
        return std::nullopt;
    const cloud::Value uses = m.value(kUses);
    if (uses.isNumber() && std::isfinite(uses.toDouble()))
        e.uses = qint64(std::trunc(uses.toDouble()));
    const auto lastUsed = readOptionalText(m, kLastUsed);
    e.lastUsed = utils::parseIsoDateTime(lastUsed.value_or(QString())).value_or(QDateTime::currentDateTime());
    return e;
}

cloud::ValueMap DictionaryEntry::toMap() const
{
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
    DictionaryEntry copy = *this;
    copy.text = newText;
    return copy;
}

bool isLearnableLine(const QString& line)
{
    return line.trimmed().size() > 2;
}

} // namespace models
