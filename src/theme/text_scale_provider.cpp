/*
 * Keeps one text factor in memory and in the preference store; loading and choosing both pass
 * isAllowed, so m_scale only ever holds a listed factor.
 */
#include "theme/text_scale_provider.h"

#include "platform/storage/preference_store.h"

namespace theme {

TextScaleProvider::TextScaleProvider(QObject* parent)
    : QObject(parent)
{
}

const QList<double>& TextScaleProvider::factors()
{
    static const QList<double> allowed { 0.9, 1.0, 1.15, 1.35 };
    return allowed;
}

bool TextScaleProvider::isAllowed(double factor)
{
    // Exact comparison on purpose: the stored text round-trips exactly, and near misses are not choices.
    return factors().contains(factor);
}

void TextScaleProvider::loadSaved()
{
    const auto saved = platform::PreferenceStore::instance().getDouble(QLatin1String(kPreferenceKey));
    if (!saved || !isAllowed(*saved))
        return;
    m_scale = *saved;
    // Sent even when the saved factor equals the current one, unlike in setScale.
    emit changed();
}

void TextScaleProvider::setScale(double factor)
{
    if (!isAllowed(factor) || factor == m_scale)
        return;
    // Set before changed() goes out, so a directly connected slot that calls scale() reads the new
    // factor.
    m_scale = factor;
    emit changed();
    platform::PreferenceStore::instance().setDouble(QLatin1String(kPreferenceKey), factor);
}

} // namespace theme
