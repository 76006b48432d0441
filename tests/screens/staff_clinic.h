#pragma once
// A clinic connected through the loopback directory, with its cloud app ready and the interface in
// English: the ground the sign-in and staff screens stand on.

#include "app/app_start.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "services/auth_service.h"
#include "services/clinic_directory_fixture.h"
#include "support/wait_for.h"

#include <QTest>
#include <memory>

namespace testing_support {

class StaffClinic {
public:
    ClinicDirectoryFixture fx;
    std::unique_ptr<l10n::LocaleProvider> locale;

    const l10n::AppStrings& strings() const { return locale->strings(); }

    // Call from the test's init(): a fresh project each time.
    void open()
    {
        static int project = 0;
        fx.reset();
        cloud::CloudApp::deleteAllApps();
        const QString projectId = QStringLiteral("staff-clinic-%1").arg(++project);
        fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("Cedar Clinic"), projectId)));
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("CEDAR"), AppVertical::medical));
        QVERIFY(app::AppStart::_ensureFirebase(testing_support::waitFor(services::TenantService::loadSaved())));
        locale = std::make_unique<l10n::LocaleProvider>();
        locale->setLocale(QStringLiteral("en"));
    }

    void close()
    {
        locale.reset();
        cloud::CloudApp::deleteAllApps();
    }

    // The clinic's first administrator; creating it leaves nobody signed in, so signedIn signs it in as the
    // sign-in screen would.
    models::AppUser makeAdmin(bool signedIn = false)
    {
        const QString email = QStringLiteral("admin@clinic.test");
        const QString password = QStringLiteral("secret1");
        const services::AuthService auth;
        const std::optional<models::AppUser> admin =
            testing_support::waitFor(auth.registerFirstAdmin(QStringLiteral("Dr Admin"), email, password));
        if (signedIn)
            testing_support::waitFor(auth.signIn(email, password));
        return *admin;
    }
};

} // namespace testing_support
