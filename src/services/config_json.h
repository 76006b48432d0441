#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace services {

// Reading loosely typed values of the clinic configuration.
class ConfigJson {
public:
    // The value in its text form: a text as it is, a number without a needless fraction, true/false,
    // an object or list as compact JSON; nullopt for null and absent.
    static std::optional<QString> textOf(const QJsonValue& value);
    // The text form trimmed; nullopt when absent or empty after trimming.
    static std::optional<QString> trimmedText(const QJsonValue& value);
};

} // namespace services
