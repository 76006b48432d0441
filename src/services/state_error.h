#pragma once

#include <QString>
#include <stdexcept>

namespace services {

// An operation asked for in a state that does not allow it (nobody signed in, set-up already closed).
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace services
