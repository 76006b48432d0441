/*
 * Puts a screen benchmark on private ground and turns the clinic's asynchronous calls into
 * blocking ones, so a benchmark reads as straight-line code. Construction redirects the folders,
 * sets locale and theme, then opens the clinic that the other methods reach through m_clinic.
 * addStaff has to run before signIn for the same person, as both rely on the one staffPassword().
 */
#include "bench_ui.h"

#include "bench_support.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/user_directory.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"
#include "theme/app_theme.h"

#include <QWidget>

namespace bench {

UiBench::UiBench(const QString& project, const QString& language, const QString& databaseUrl)
    : m_databaseUrl(databaseUrl)
{
    // Comes first so that folders looked up from here on, the clinic's included, fall under
    // m_root.
    platform::AppFolders::overrideRoot(m_root.path());
    if (!language.isEmpty()) {
        m_locale.setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
    }
    m_clinic = &openBenchClinic(project, databaseUrl);
}

cloud::Database UiBench::database() const
{
    return m_clinic->database();
}

models::AppUser UiBench::addStaff(const QString& email, const QString& name, const QString& role) const
{
    const cloud::User account
        = cloudtest::waitTask(m_clinic->directory().createUserWithEmailAndPassword(email, staffPassword()));
    // On a server only an administrator writes staff records.
    if (!m_databaseUrl.isEmpty())
        signInBenchUser(*m_clinic);
    models::AppUser staff;
    // The uid from sign-up also names the users document, which ties the record to its account.
    staff.id = account.uid;
    staff.email = email;
    staff.displayName = name;
    staff.role = role;
    cloudtest::waitTask(database().collection(QStringLiteral("users")).doc(staff.id).set(staff.toMap()));
    return staff;
}

void UiBench::signIn(const models::AppUser& staff) const
{
    cloudtest::waitTask(m_clinic->directory().signInWithEmailAndPassword(staff.email, staffPassword()));
}

models::AppUser benchUser(const QString& role, const QString& id)
{
    models::AppUser user;
    user.id = id;
    user.role = role;
    user.displayName = QStringLiteral("Bench");
    return user;
}

// The watch goes on only after ready() holds, so earlier paints don't count. Neither loop has a
// time limit: the widget must be visible and ready() must come true through events.
void waitForPaintAfter(QWidget* widget, const std::function<bool()>& ready)
{
    while (!ready())
        waitForEvents(2);
    PaintWatch watch;
    widget->installEventFilter(&watch);
    widget->update();
    while (!watch.painted)
        waitForEvents(2);
    widget->removeEventFilter(&watch);
}

} // namespace bench
