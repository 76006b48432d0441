/*
 * Holds one display screen in a column without margins and replaces it whole when the locale
 * reports another language, as the screen takes its strings only once, when made.
 */
#include "screens/display/queue_display_app.h"

#include "l10n/locale_provider.h"
#include "screens/display/queue_display_screen.h"

#include <QVBoxLayout>

namespace screens {

QueueDisplayApp::QueueDisplayApp(cloud::Database database, const l10n::LocaleProvider& locale, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_locale(locale)
{
    setObjectName(QStringLiteral("queueDisplayRoot"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#queueDisplayRoot { background: #0F172A; }"
                                 "#queueDisplayRoot QLabel { background: transparent; color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &QueueDisplayApp::rebuild);
    rebuild();
}

void QueueDisplayApp::rebuild()
{
    const QString language = m_locale.languageCode();
    // The change signal may come with the same language code; the screen then stays, with its
    // subscriptions and state.
    if (m_screen && language == m_language)
        return;
    m_language = language;
    // Deleted at once, so the old screen's subscriptions are gone before the new screen makes its
    // own.
    delete m_screen;
    m_screen = new QueueDisplayScreen(m_database, m_locale.strings(), this);
    setLayoutDirection(m_locale.textDirection());
    layout()->addWidget(m_screen);
}

} // namespace screens
