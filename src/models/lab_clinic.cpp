/*
 * Resolves a clinic's stored app name to its cloud app.
 */
#include "models/lab_clinic.h"

#include "platform/cloud/cloud_app.h"

namespace models {

cloud::CloudApp* LabClinic::app() const
{
    return cloud::CloudApp::find(appName);
}

} // namespace models
