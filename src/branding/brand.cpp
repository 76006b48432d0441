/*
 * Chooses names, tagline, logo and default palette by asking for the edition on each call, so a
 * text a caller kept from before a change of edition stays as it was.
 */
#include "branding/brand.h"

#include "branding/app_vertical.h"
#include "l10n/app_strings.h"

QString Brand::name(const l10n::AppStrings& strings)
{
    return Vertical::isDental() ? strings.appNameDental() : strings.appName();
}

QString Brand::latinName()
{
    return Vertical::isDental() ? QStringLiteral("Brenvik") : QStringLiteral("Orvane");
}

QString Brand::inText(const QString& text, const l10n::AppStrings& strings)
{
    if (!Vertical::isDental())
        return text;
    QString named = text;
    named.replace(strings.appName(), strings.appNameDental());
    // Catches the Latin spelling where the catalogue writes the name otherwise; if appName() is
    // itself "Orvane", the pass above has already replaced it.
    named.replace(QStringLiteral("Orvane"), strings.appNameDental());
    return named;
}

QString Brand::tagline(const l10n::AppStrings& strings)
{
    return Vertical::isDental() ? strings.splashTaglineDental() : strings.splashTagline();
}

QString Brand::logoAsset()
{
    return Vertical::isDental() ? QStringLiteral("assets/dental/logo.png") : QStringLiteral("assets/logo.png");
}

QString Brand::defaultPaletteId()
{
    return Vertical::isDental() ? QStringLiteral("dental") : QStringLiteral("emerald");
}
