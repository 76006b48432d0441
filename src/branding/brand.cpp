#include "branding/brand.h"

#include "branding/app_vertical.h"

QString Brand::logoAsset()
{
    return Vertical::isDental() ? QStringLiteral("assets/dental/logo.png") : QStringLiteral("assets/logo.png");
}

QString Brand::defaultPaletteId()
{
    return Vertical::isDental() ? QStringLiteral("dental") : QStringLiteral("emerald");
}
