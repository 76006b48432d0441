/*
 * Reads a typed day written day first or year first, keeping empty input apart from text that
 * names no real day.
 */
#include "utils/typed_date.h"

#include "utils/typed_text.h"

#include <QRegularExpression>

namespace utils {

TypedDay readTypedDay(const QString& text)
{
    const QString t = westernDigits(text).trimmed();
    if (t.isEmpty())
        return {};
    // The back reference makes the second separator equal the first: "5/3/2024" reads, "5/3-2024"
    // does not.
    static const QRegularExpression dayFirst(QStringLiteral("^([0-9]{1,2})([/.-])([0-9]{1,2})\\2([0-9]{4})$"));
    static const QRegularExpression yearFirst(QStringLiteral("^([0-9]{4})([/.-])([0-9]{1,2})\\2([0-9]{1,2})$"));
    QDate day;
    if (const auto m = dayFirst.match(t); m.hasMatch())
        day = QDate(m.captured(4).toInt(), m.captured(3).toInt(), m.captured(1).toInt());
    else if (const auto m = yearFirst.match(t); m.hasMatch())
        day = QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    // Also true when neither pattern matched, as day is still null then.
    if (!day.isValid())
        return { TypedDay::Kind::unreadable, {} };
    return { TypedDay::Kind::day, day };
}

} // namespace utils
