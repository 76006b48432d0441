/*
 * Fills the default note style from the preference store on the first load, then announces it with
 * changed(). A value that is not stored keeps its default.
 */
#include "services/visits/note_style_service.h"

#include "platform/storage/preference_store.h"

#include <QDebug>
#include <algorithm>

namespace services {

NoteStyleService& NoteStyleService::instance()
{
    static NoteStyleService service;
    return service;
}

NoteStyleService::NoteStyleService(QObject* parent)
    : QObject(parent)
{
}

QCoro::Task<void> NoteStyleService::load()
{
    if (m_loaded)
        co_return;
    // Set before reading, so a failed read is not tried again by a later call.
    m_loaded = true;
    try {
        platform::PreferenceStore& store = platform::PreferenceStore::instance();
        // Clamped to the allowed range: a stored 40 gives 28, a stored 5 gives 11.
        if (const auto size = store.getDouble(QStringLiteral("note_font_size")))
            m_fontSize = std::clamp(*size, kMinFontSize, kMaxFontSize);
        if (const auto height = store.getDouble(QStringLiteral("note_line_height")))
            m_lineHeight = std::clamp(*height, kMinLineHeight, kMaxLineHeight);
        if (const auto align = store.getString(QStringLiteral("note_align")))
            m_align = noteAlignFromName(*align);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[NoteStyle] load failed: " + QString::fromUtf8(e.what());
    }
    // Emitted after a failed read as well.
    emit changed();
}

} // namespace services
