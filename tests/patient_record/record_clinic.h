/*
 * Gives a patient record test its own clinic on the embedded cloud app and puts shared static
 * settings back afterwards. Call open() first: it fills the app, database and locale that the
 * other methods work through. Staff then go in through the app and patients through a
 * PatientService on the same database. close() lets go of these handles before it deletes the
 * apps, so references got from them must not be used later.
 */
#pragma once
// A clinic for the patient record's tests: a fresh embedded project as the default app, the interface in
// English, a signed-in staff member of the role asked for, and a patient to open.

#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/patient.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "screens/patient_record/record_hooks.h"
#include "services/auth_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "support/staff_accounts.h"
#include "support/wait_for.h"

#include <memory>

namespace testing_support {

class RecordClinic {
public:
    cloud::CloudApp* app = nullptr;
    cloud::Database db;
    std::unique_ptr<l10n::LocaleProvider> locale;

    void open(AppVertical vertical = AppVertical::medical)
    {
        // Apps and service state left by an earlier test go before the new default app is made on
        // a fresh project id.
        cloud::CloudApp::deleteAllApps();
        services::AuthService::resetProcessState();
        services::PricingService::resetProcessState();
        app = &cloud::CloudApp::initializeApp(clinicOptions(freshProjectId()));
        db = app->database();
        Vertical::setCurrent(vertical);
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::receptionCollectsOnly = false;
        locale = std::make_unique<l10n::LocaleProvider>();
        locale->setLocale(QStringLiteral("en"));
        screens::resetRecordHooks();
    }

    void close()
    {
        screens::resetRecordHooks();
        locale.reset();
        // The handle is emptied and the pointer nulled before the apps go, so neither is left
        // referring to a deleted app.
        db = {};
        app = nullptr;
        cloud::CloudApp::deleteAllApps();
        Vertical::setCurrent(AppVertical::medical);
        ClinicFeatures::proceduresEnabled = false;
    }

    // Needs an open clinic: the locale is null before open() and after close().
    const l10n::AppStrings& strings() const { return locale->strings(); }

    // Creates the account with its users document and signs it in.
    models::AppUser signIn(const QString& role, const QString& name = QString())
    {
        // The counter runs across roles, so a doctor and then a second doctor become doctor-1 and
        // doctor-2, and repeated roles never share an account.
        const QString email = role + QStringLiteral("-") + QString::number(++m_accounts) + QStringLiteral("@clinic.test");
        const QString shown = name.isEmpty() ? QStringLiteral("Dr ") + role : name;
        const QString uid = addStaff(*app, email, QStringLiteral("secret-123"), role, shown);
        testing_support::waitFor(app->directory().signInWithEmailAndPassword(email, QStringLiteral("secret-123")));
        // Built from the values just written, not read back; fields not set here keep the model's
        // defaults.
        models::AppUser user;
        user.id = uid;
        user.email = email;
        user.displayName = shown;
        user.role = role;
        return user;
    }

    // A staff document alone (another doctor of the clinic), without signing in.
    QString addColleague(const QString& role, const QString& name)
    {
        // No counter here: "Dr Sara" becomes drsara, so names differing only in case or spaces
        // collide.
        const QString email = name.toLower().remove(QLatin1Char(' ')) + QStringLiteral("@clinic.test");
        return addStaff(*app, email, QStringLiteral("secret-123"), role, name);
    }

    models::Patient addPatient(const QString& name = QStringLiteral("Layla Hassan"),
                               const QString& phone = QStringLiteral("07701234567"))
    {
        models::Patient patient;
        patient.fullName = name;
        patient.phone = phone;
        patient.patientNumber = QStringLiteral("12");
        return testing_support::waitFor(services::PatientService(db).addPatient(patient));
    }

private:
    int m_accounts = 0;
};

} // namespace testing_support
