#include "branding/brand.h"

#include "branding/app_vertical.h"
#include "l10n/app_strings.h"

QString Brand::name(const l10n::AppStrings& strings)
{
    return Vertical::isDental() ? strings.appNameDental() : strings.appName();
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
