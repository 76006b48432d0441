/*
 * Prepares the state a reception desk test starts from and offers short ways to change and inspect
 * it. openClinic comes first: it resets the process-wide switches and caches, opens the databases
 * and signs someone in. Entries, settings and prices are then written to the database, and
 * openDesk starts a controller that loads them in the background, so a test waits with WAIT_FOR on
 * settled before it looks at the desk. Some helpers look at the desk's own list and others at the
 * database, which may differ until an update arrives.
 */
#pragma once
// A test clinic for the reception desk: a fresh embedded project, a signed-in staff member, queue entries
// written straight into the database, and a started desk waiting for its first lists.

#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "models/app_user.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "screens/queue/reception_desk_controller.h"
#include "services/money/pricing_service.h"
#include "services/queue/clinic_config_cache.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "utils/clock.h"

#include <QTest>
#include <memory>

namespace desktest {

inline const l10n::AppStrings& english()
{
    // Static, so the reference stays valid for any desk that holds on to it.
    static const l10n::AppStringsEn strings;
    return strings;
}

inline QString dayKey(int offset = 0)
{
    // Follows utils::Clock rather than the system date; an offset of -1 gives yesterday's key and
    // 1 tomorrow's.
    return utils::Clock::now().date().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

inline void resetSwitches(bool procedures = false)
{
    // Caches and switches outlive a single test in the same process, so what one clinic left
    // behind would otherwise show up in the next.
    services::ClinicConfigCache::clear();
    services::PricingService::resetProcessState();
    services::TreatmentService::clearCatalogCache();
    ClinicFeatures::proceduresEnabled = procedures;
    ClinicFeatures::receptionCollectsOnly = false;
    ClinicFeatures::published();
}

inline models::AppUser userOf(const cloud::Database& db, const QString& uid)
{
    // The role comes from the stored document and not from the caller, so users/<uid> has to be
    // written before this is called.
    const cloud::DocumentSnapshot doc = cloudtest::await(db.doc(QStringLiteral("users/") + uid).get());
    return models::AppUser::fromFirestore(uid, doc.data());
}

struct Clinic {
    // Not owned by the clinic.
    cloud::CloudApp* app = nullptr;
    cloud::Database db;
    models::AppUser user;
    // The clinic's administrator, who sets prices and settings: on a database server an app of its own
    // (whose rules keep settings from the other roles), on the embedded backend the desk's own database.
    cloud::Database settings;

    // Signs the clinic's app in as a staff member of that role and answers the desk user for it.
    models::AppUser signIn(const QString& role)
    {
        if (cloudtest::backendName() == QLatin1String("sqlite") || role == QLatin1String("admin")) {
            user = userOf(db, moneytest::signInAs(*app, role));
            return user;
        }
        // A database server: an account of that role, recorded by the administrator.
        const QString email = role + QStringLiteral("@desk.test");
        const QString password = QStringLiteral("desk-password");
        cloud::UserDirectory directory = app->directory();
        // Signing in is tried first, because the account may already exist from an earlier test;
        // the fixed address and password make it reusable.
        try {
            user = userOf(db, cloudtest::await(directory.signInWithEmailAndPassword(email, password)).uid);
            return user;
        } catch (const cloud::CloudError& e) {
            // Only this code is taken to mean that the account does not exist yet; other errors go
            // on to the caller.
            if (e.code() != QLatin1String("invalid-credential"))
                throw;
        }
        // The account is created through a separate app on the same project, so the clinic's own
        // session is not touched.
        cloud::CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), app->options().projectId);
        const QString uid = cloudtest::await(creator.directory().createUserWithEmailAndPassword(email, password)).uid;
        cloud::CloudApp::deleteApp(QStringLiteral("account_creator"));
        // Written with the administrator's database and before the new account signs in, as userOf
        // reads the role from it.
        cloudtest::await(settings.doc(QStringLiteral("users/") + uid)
                             .set({{QStringLiteral("email"), email},
                                   {QStringLiteral("displayName"), QStringLiteral("Staff ") + role},
                                   {QStringLiteral("role"), role}}));
        cloudtest::await(directory.signInWithEmailAndPassword(email, password));
        user = userOf(db, uid);
        return user;
    }
};

inline Clinic openClinic(const QString& role = QStringLiteral("admin"), bool procedures = false)
{
    resetSwitches(procedures);
    Clinic c;
    c.app = &cloudtest::freshSignedOutApp();
    c.db = c.app->database();
    // Has to be set before signIn, which may record a new account through it.
    c.settings = cloudtest::backendName() == QLatin1String("sqlite")
                     ? c.db
                     : cloudtest::freshApp(QStringLiteral("clinic_admin"), c.app->options().projectId).database();
    c.signIn(role);
    return c;
}

// "id name status stage position [patientId [day]]"; a patient id "-" stands for none.
inline void putEntry(const cloud::Database& db, const QString& spec, const cloud::ValueMap& extra = {})
{
    // The first five parts are required and none may contain a space. To give a day without a
    // patient, put "-" in the sixth place.
    const QStringList p = spec.split(QLatin1Char(' '));
    // addedAt is in microseconds, hence the factor of 1000. It uses the real time, while the
    // default day follows utils::Clock.
    cloud::ValueMap m{{QStringLiteral("patientName"), p.at(1)},
                      {QStringLiteral("status"), p.at(2)},
                      {QStringLiteral("stage"), p.at(3)},
                      {QStringLiteral("position"), p.at(4).toInt()},
                      {QStringLiteral("date"), p.value(6, dayKey())},
                      {QStringLiteral("phone"), QStringLiteral("07501234567")},
                      {QStringLiteral("addedAt"), cloud::Timestamp{QDateTime::currentMSecsSinceEpoch() * 1000}}};
    const QString patientId = p.value(5, QStringLiteral("-"));
    if (patientId != QLatin1String("-"))
        m.insert(QStringLiteral("patientId"), patientId);
    // Applied last, so a test can override a field from the spec as well as add new ones.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        m.insert(it.key(), it.value());
    cloudtest::await(db.collection(QStringLiteral("queue")).doc(p.at(0)).set(m));
}

inline void setConfig(const Clinic& c, const cloud::ValueMap& values)
{
    // Merging keeps the settings that earlier calls wrote. The cache is cleared afterwards so that
    // the next read sees the new values.
    cloudtest::await(c.settings.doc(QStringLiteral("clinic_settings/config")).set(values, cloud::SetOptions::merge()));
    services::ClinicConfigCache::clear();
}

inline void setVisitPrice(const Clinic& c, double price)
{
    // Not merged, unlike setConfig: the whole pricing document is replaced by these two fields.
    cloudtest::await(c.settings.doc(QStringLiteral("clinic_settings/pricing"))
                         .set({{QStringLiteral("visitPrice"), price}, {QStringLiteral("currency"), QStringLiteral("IQD")}}));
    services::PricingService::resetProcessState();
}

inline std::unique_ptr<screens::ReceptionDeskController> openDesk(const Clinic& c, int initialTab = 0)
{
    auto desk = std::make_unique<screens::ReceptionDeskController>(c.db, c.user, english(), initialTab);
    // Returns without waiting for the first lists, so the desk may still be empty here.
    desk->start();
    return desk;
}

// The desk has its queue, money and doctor count for the day.
inline bool settled(const screens::ReceptionDeskController& desk)
{
    return desk.streamState() == screens::ReceptionDeskController::StreamState::ready && desk.moneyLoaded();
}

// Gives a copy taken at this moment; call it again to see later changes.
inline std::optional<models::QueueEntry> entryIn(const screens::ReceptionDeskController& desk, const QString& id)
{
    for (const models::QueueEntry& e : desk.dayEntries()) {
        if (e.id == id)
            return e;
    }
    return std::nullopt;
}

inline QString statusIn(const screens::ReceptionDeskController& desk, const QString& id)
{
    const std::optional<models::QueueEntry> e = entryIn(desk, id);
    // "gone" means missing from the desk's day list; the document may still be in the database,
    // which exists() can tell.
    return e ? e->status : QStringLiteral("gone");
}

inline bool exists(const cloud::Database& db, const QString& path)
{
    return cloudtest::await(db.doc(path).get()).exists();
}

inline cloud::ValueMap read(const cloud::Database& db, const QString& path)
{
    return cloudtest::await(db.doc(path).get()).data();
}

} // namespace desktest

// Checks the condition again and again while events run, for up to ten seconds. A timeout returns
// from the calling function, so it can be used only where that returns void.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)
