#pragma once

#include <QString>

namespace cloud {
class CloudApp;
}

namespace models {

// A clinic a lab user works for: their own, or another connected by its clinic code with its own cloud
// project. Held in memory only.
struct LabClinic {
    QString code;
    QString name; // screens show the code when this is empty
    // The named cloud app of that clinic (the default app for the home clinic). Looked up by name at each use
    // so a clinic removed meanwhile gives no app instead of a dangling one.
    QString appName;
    QString uid; // the lab user's id in that clinic
    // That clinic's image-hosting account, used to upload result images of its tests; "" when none.
    QString cloudinaryCloudName;
    QString cloudinaryApiKey;
    QString cloudinaryApiSecret;
    bool isHome = false; // only other clinics can be removed from the list

    cloud::CloudApp* app() const; // nothing once the app has been deleted
};

} // namespace models
