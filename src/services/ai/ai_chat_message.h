#pragma once

#include <QString>

namespace services {

// One message of a chat about a patient: the doctor's or the model's. Never changed once made.
class AiChatMessage {
public:
    AiChatMessage(bool isUser, QString text) : m_isUser(isUser), m_text(std::move(text)) {}

    bool isUser() const { return m_isUser; }
    const QString& text() const { return m_text; }

private:
    bool m_isUser;
    QString m_text;
};

} // namespace services
