#pragma once
// Days typed by hand: the day first as the screens show it (15/03/1988; a single-digit day or month, and '-'
// or '.' between the parts, are read too) or year first (1988-03-15), in any of the digits a keyboard gives.
// Text that is no calendar day is refused, never read as a guess: a two-digit year or 31/02 is no day.

#include <QDate>
#include <QString>

namespace utils {

struct TypedDay {
    enum class Kind { empty, day, unreadable };
    Kind kind = Kind::empty;
    QDate day; // valid only for Kind::day
};

TypedDay readTypedDay(const QString& text);

} // namespace utils
