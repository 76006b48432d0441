#pragma once

#include <QString>
#include <stdexcept>

namespace services {

// A request to an outside service that got no complete answer within its time-out.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace services
