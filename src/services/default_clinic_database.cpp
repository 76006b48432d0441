/*
 * Looks up the default cloud app anew on each call, so no database is kept here between calls.
 */
#include "services/default_clinic_database.h"

#include "platform/cloud/cloud_app.h"

namespace services {

cloud::Database defaultClinicDatabase()
{
    cloud::CloudApp* app = cloud::CloudApp::find();
    if (!app)
        throw cloud::CloudError(QStringLiteral("no-app"), QStringLiteral("No clinic cloud app is initialised."));
    return app->database();
}

} // namespace services
