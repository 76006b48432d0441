#pragma once

#include <QString>
#include <stdexcept>

namespace services {

// A failed clinic connection or configuration fetch. code() is one of "INVALID", "NOT_FOUND", "NETWORK",
// "NETWORK: status " + status, "NETWORK: " + the failed request's error text.
class TenantException : public std::runtime_error {
public:
    explicit TenantException(const QString& code) : std::runtime_error(code.toStdString()), m_code(code) {}
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// A clinic configuration without a platform section ("No platform config").
class ConfigFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A required value of a clinic configuration that is missing or not text.
class ConfigTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace services
