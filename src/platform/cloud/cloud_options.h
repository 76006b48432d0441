#pragma once

#include <QString>

namespace cloud {

// What a cloud app is initialised from: the options the clinic configuration yields, plus our own
// optional databaseUrl. Without a databaseUrl the project lives in an embedded database on this computer.
struct CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    QString iosBundleId;
    QString databaseUrl; // "postgresql://..." selects the server backend; empty selects the embedded one
    // The clinic directory service's own database role, in place of the limited sign-in role. Set by
    // that service from its own settings; never part of a clinic configuration.
    QString serviceRole;
    QString servicePassword;

    friend bool operator==(const CloudOptions&, const CloudOptions&) = default;
};

} // namespace cloud
