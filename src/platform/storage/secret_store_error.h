#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// A secure-storage operation that could not be carried out (no store, unreadable or damaged store).
// A missing entry is not an error: reads answer nullopt for it.
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace platform
