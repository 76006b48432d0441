#pragma once

#include "function_settings.h"

#include <QCoroTask>
#include <QString>

// Hands one plain-text mail to the configured SMTP relay. The transfer runs on a worker thread; the
// result is an empty text on success, else a short description of what went wrong (never a credential).
class SmtpRelay {
public:
    struct Mail {
        QString to;
        QString subject;
        QString body;
    };

    explicit SmtpRelay(FunctionSettings settings) : m_settings(std::move(settings)) {}

    QCoro::Task<QString> send(Mail mail) const;

private:
    FunctionSettings m_settings;
};
