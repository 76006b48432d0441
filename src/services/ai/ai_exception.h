#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace services {

// The one failure of the AI assistant: a short code ("NO_KEY", "EMPTY", "HTTP 429", "NO_DATA", ...) or the
// text of an unexpected error. Screens map codes to texts; the code never holds the service key.
class AiException : public std::exception {
public:
    explicit AiException(QString code) : m_code(std::move(code)), m_what(m_code.toUtf8()) {}

    const QString& code() const { return m_code; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QByteArray m_what;
};

} // namespace services
