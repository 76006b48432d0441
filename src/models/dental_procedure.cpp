/*
 * Maps a dental procedure to and from its stored form and picks the name to show for a language.
 * The main name is the fallback for the optional Arabic and Kurdish ones.
 */
#include "models/dental_procedure.h"

#include "l10n/app_strings.h"
#include "models/lenient_fields.h"

namespace models {

DentalProcedure DentalProcedure::fromMap(const ValueMap& m)
{
    DentalProcedure p;
    p.code = anyAsText(m, QStringLiteral("code"));
    p.name = anyAsText(m, QStringLiteral("name"));
    p.nameAr = readOptionalText(m, QStringLiteral("nameAr"));
    p.nameKu = readOptionalText(m, QStringLiteral("nameKu"));
    p.nameCkb = readOptionalText(m, QStringLiteral("nameCkb"));
    p.defaultPrice = readDouble(m, QStringLiteral("defaultPrice"));
    // A procedure stored without this flag counts as active.
    p.active = readBool(m, QStringLiteral("active"), true);
    return p;
}

ValueMap DentalProcedure::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("nameAr"), optionalTextValue(nameAr));
    m.insert(QStringLiteral("nameKu"), optionalTextValue(nameKu));
    m.insert(QStringLiteral("nameCkb"), optionalTextValue(nameCkb));
    m.insert(QStringLiteral("defaultPrice"), defaultPrice);
    m.insert(QStringLiteral("active"), active);
    return m;
}

// Leaves this procedure unchanged; the caller has to store the returned copy for the new state to
// last.
DentalProcedure DentalProcedure::copyWith(bool newActive) const
{
    DentalProcedure copy = *this;
    copy.active = newActive;
    return copy;
}

QString DentalProcedure::localizedName(const l10n::AppStrings& strings) const
{
    return localizedName(strings.localeCode());
}

// The locale code is compared exactly, so a code such as "ar-IQ" matches no translation and gives
// the main name.
QString DentalProcedure::localizedName(const QString& localeCode) const
{
    std::optional<QString> translated;
    if (localeCode == QLatin1String("ar"))
        translated = nameAr;
    else if (localeCode == QLatin1String("ku"))
        translated = nameKu;
    else if (localeCode == QLatin1String("ckb"))
        translated = nameCkb;
    // A translation of blanks alone counts as missing. A usable one is returned trimmed, while the
    // main name is returned as stored.
    if (translated && !translated->trimmed().isEmpty())
        return translated->trimmed();
    return name;
}

} // namespace models
