/*
 * Keeps one window's language code and catalogue pointer in step. Both setLocale and
 * loadSavedLocale go through switchTo, the one place that changes the pair after construction;
 * only setLocale writes the choice back to the store.
 */
#include "l10n/locale_provider.h"

#include "platform/storage/preference_store.h"

namespace l10n {

LocaleProvider::LocaleProvider(QObject* parent)
    : QObject(parent)
    , m_code(QString::fromLatin1(kDefaultCode))
    , m_strings(catalogueFor(m_code))
{
}

const LocaleProvider::SupportedLocales& LocaleProvider::supportedLocales()
{
    // The catalogues are statics like the list and are made before it, so the pointers it hands
    // out stay valid after this call returns.
    static const AppStringsKu ku;
    static const AppStringsCkb ckb;
    static const AppStringsAr ar;
    static const AppStringsEn en;
    static const SupportedLocales list = {
        {ku.localeCode(), &ku},
        {ckb.localeCode(), &ckb},
        {ar.localeCode(), &ar},
        {en.localeCode(), &en},
    };
    return list;
}

const AppStrings* LocaleProvider::catalogueFor(const QString& code)
{
    for (const auto& [supported, strings] : supportedLocales())
        if (supported == code)
            return strings;
    return nullptr;
}

bool LocaleProvider::switchTo(const QString& code)
{
    // Looked up first, so an unsupported code leaves both members alone; changed() goes out once
    // both are new.
    const AppStrings* strings = catalogueFor(code);
    if (!strings)
        return false;
    m_code = code;
    m_strings = strings;
    emit changed();
    return true;
}

void LocaleProvider::loadSavedLocale()
{
    // A store that cannot be read answers nothing, which leaves the window in its current language.
    if (const auto saved = platform::PreferenceStore::instance().getString(QString::fromLatin1(kPreferenceKey)))
        switchTo(*saved);
}

void LocaleProvider::setLocale(const QString& code)
{
    // The current code stops here, before switchTo could emit changed().
    if (code == m_code || !switchTo(code))
        return;
    platform::PreferenceStore::instance().setString(QString::fromLatin1(kPreferenceKey), code);
}

} // namespace l10n
