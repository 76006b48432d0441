#include "theme/palette_provider.h"

#include "branding/brand.h"
#include "platform/storage/preference_store.h"

namespace theme {

PaletteProvider::PaletteProvider(QObject* parent)
    : QObject(parent)
    , m_palette(&AppPalette::all().first())
{
}

void PaletteProvider::loadSaved()
{
    readSaved();
    AppColors::apply(m_palette->colors);
}

void PaletteProvider::readSaved()
{
    m_palette = &paletteById(Brand::defaultPaletteId());
    // An unknown saved id falls to the first palette, even in the dental edition: the saved text wins.
    if (const auto saved = platform::PreferenceStore::instance().getString(QLatin1String(kPreferenceKey)))
        m_palette = &paletteById(*saved);
}

void PaletteProvider::setPalette(const QString& id)
{
    const AppPalette& found = paletteById(id);
    if (found.id == m_palette->id)
        return;
    m_palette = &found;
    AppColors::apply(found.colors);
    emit changed();
    // A store that cannot be written leaves the choice for this window's lifetime only.
    platform::PreferenceStore::instance().setString(QLatin1String(kPreferenceKey), found.id);
}

} // namespace theme
