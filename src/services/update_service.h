#pragma once

#include "services/available_update.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace services {

// A manifest that could not be fetched or read.
class UpdateCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compares the publisher's update manifest ("/update.json" on the web host) with the running version.
class UpdateService {
public:
    // The check; any failure is logged and answers nullopt.
    static QCoro::Task<std::optional<AvailableUpdate>> checkForUpdate();
    // The check itself; fails with UpdateCheckError (or a JSON error text in it).
    static QCoro::Task<std::optional<AvailableUpdate>> check();

    // Manifest version against application version: each part a plain whole number, else 0.
    static bool isNewer(const QString& manifestVersion, const QString& appVersion);
    static QString manifestUrl();
};

} // namespace services
