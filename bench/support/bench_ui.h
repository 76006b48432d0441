#pragma once

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/database.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>

class QWidget;

namespace cloud {
class CloudApp;
}

namespace bench {

// The start a screen benchmark's main() shares, made after its QApplication: the application's folders under
// a throw-away root and an embedded clinic on `project` as the default app (with a database address, that
// server's clinic, signed in as the bench's administrator). With a language, the screens speak it and wear
// its theme.
class UiBench {
public:
    explicit UiBench(
        const QString& project, const QString& language = QString(), const QString& databaseUrl = QString());

    cloud::CloudApp& clinic() const { return *m_clinic; }
    cloud::Database database() const;
    l10n::LocaleProvider& locale() { return m_locale; }

    // A staff account of the clinic with its users record, signed up (not in) with staffPassword.
    models::AppUser addStaff(const QString& email, const QString& name, const QString& role) const;
    void signIn(const models::AppUser& staff) const;
    static QString staffPassword() { return QStringLiteral("secret-123"); }

private:
    QTemporaryDir m_root;
    QString m_databaseUrl;
    l10n::LocaleProvider m_locale;
    cloud::CloudApp* m_clinic;
};

// The user a screen is opened for, named Bench; it never signs in (only its id, role and name are read).
models::AppUser benchUser(const QString& role, const QString& id = QStringLiteral("bench"));

// Waits until ready() holds, then until the widget has painted after that.
void waitForPaintAfter(QWidget* widget, const std::function<bool()>& ready);

} // namespace bench
