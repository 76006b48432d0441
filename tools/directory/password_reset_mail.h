#pragma once

#include "branding/app_vertical.h"
#include "clinic_resolver.h"
#include "function_answer.h"
#include "function_call.h"
#include "function_settings.h"
#include "request_rate_limit.h"
#include "reset_tokens.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrlQuery>
#include <memory>

// The password-reset mail of a clinic's staff, and the directory's own page where the person sets a
// new password.
//  - "sendPasswordResetEmail" (POST, JSON code, email and optionally lang, the language code of the mail and
//    page): mails a single-use link when the address belongs to a staff member of that clinic; answers 200
//    whether or not it does, so the answer tells nobody which addresses exist. 503 when no mail relay is
//    configured, 502 when the relay refuses, 429 when the address or the sender asked too often.
//  - "/resetPassword" (GET with token and lang: the form; POST form token, lang, password, confirm: sets it).
// Mail and page are written in the language the request named, English when it named none the catalogue has.
class PasswordResetMail {
public:
    // A few requests per address and per sender within this window; enough for a typo, not for a mail bomb.
    static constexpr std::chrono::minutes kRateWindow{15};
    static constexpr int kRequestsPerEmail = 3;
    static constexpr int kRequestsPerClient = 10;

    PasswordResetMail(ClinicResolver clinics, FunctionSettings settings);

    QCoro::Task<FunctionAnswer> request(FunctionCall call) const;
    FunctionAnswer form(const QUrlQuery& query) const;
    QCoro::Task<FunctionAnswer> submit(QByteArray formBody) const;

private:
    ClinicResolver m_clinics;
    FunctionSettings m_settings;
    std::shared_ptr<ResetTokens> m_tokens;
    std::shared_ptr<RequestRateLimit> m_perEmail;
    std::shared_ptr<RequestRateLimit> m_perClient;
};
