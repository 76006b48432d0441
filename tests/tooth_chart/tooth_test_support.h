#pragma once
// What the tooth tests share: the catalogues and birth dates of a given age.

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"

#include <QDate>
#include <QString>

namespace toothtest {

inline const l10n::AppStrings& strings(const QString& code = QStringLiteral("en"))
{
    return *l10n::LocaleProvider::catalogueFor(code);
}

inline const l10n::AppStrings& english()
{
    return strings();
}

// A birth date that makes the patient exactly that many whole years old today.
inline QString birthAged(int years)
{
    return QDate::currentDate().addYears(-years).addDays(-1).toString(Qt::ISODate);
}

} // namespace toothtest
