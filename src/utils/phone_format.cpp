/*
 * Derives the forms of a phone number from its ASCII digits, so signs, blanks and the digits of
 * other scripts drop out first. The conversions share withoutInternationalPrefix; isValidMobile
 * and shown judge the number without removing any prefix.
 */
#include "utils/phone_format.h"

namespace utils::phone {

namespace {

const QString kCountryCode = QStringLiteral("964");

QString digitsOnly(const QString& phone)
{
    QString out;
    out.reserve(phone.size());
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    }
    return out;
}

QString withoutInternationalPrefix(const QString& phone)
{
    const QString d = digitsOnly(phone);
    return d.startsWith(QLatin1String("00")) ? d.mid(2) : d;
}

} // namespace

QString localDigits(const QString& phone)
{
    QString d = withoutInternationalPrefix(phone);
    // The country code goes before the zero, so "+964 (0)750 000 0000" loses both and ends as
    // 7500000000.
    if (d.startsWith(kCountryCode))
        d = d.mid(kCountryCode.size());
    return d.startsWith(QLatin1Char('0')) ? d.mid(1) : d;
}

QString normalize(const QString& phone)
{
    const QString d = withoutInternationalPrefix(phone);
    // The "00" prefix is already gone here, so "00964..." is not taken for a national number with
    // its leading zero.
    if (d.startsWith(QLatin1Char('0')))
        return kCountryCode + d.mid(1);
    return d.size() == 10 ? kCountryCode + d : d;
}

QString dialable(const QString& phone)
{
    return QLatin1Char('+') + normalize(phone);
}

bool isValidMobile(const QString& phone)
{
    const QString d = digitsOnly(phone);
    const bool leadingZero = d.startsWith(QLatin1Char('0'));
    return (d.size() == 10 && !leadingZero) || (d.size() == 11 && leadingZero);
}

QString shown(const QString& phone)
{
    const bool storedNational = phone.size() == 10 && digitsOnly(phone) == phone && !phone.startsWith(QLatin1Char('0'));
    return storedNational ? QLatin1Char('0') + phone : phone;
}

} // namespace utils::phone
