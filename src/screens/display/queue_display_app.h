#pragma once

#include "platform/cloud/database.h"

#include <QWidget>

namespace l10n {
class LocaleProvider;
}

namespace screens {

class QueueDisplayScreen;

// The root of the waiting-room display window: the room's dark background and the display screen in the
// interface language, built again when the language changes.
class QueueDisplayApp : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF0F172A;

    QueueDisplayApp(cloud::Database database, const l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QueueDisplayScreen* screen() const { return m_screen; }

private:
    void rebuild();

    cloud::Database m_database;
    const l10n::LocaleProvider& m_locale;
    QueueDisplayScreen* m_screen = nullptr;
    QString m_language;
};

} // namespace screens
