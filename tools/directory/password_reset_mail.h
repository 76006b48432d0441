#pragma once

#include "branding/app_vertical.h"
#include "clinic_resolver.h"
#include "function_answer.h"
#include "function_settings.h"
#include "reset_tokens.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrlQuery>
#include <memory>

// The password-reset mail of a clinic's staff, and the directory's own page where the person sets a
// new password.
//  - "sendPasswordResetEmail" (POST, JSON code and email): mails a single-use link when the address
//    belongs to a staff member of that clinic; answers 200 whether or not it does, so the answer tells
//    nobody which addresses exist. 503 when no mail relay is configured, 502 when the relay refuses.
//  - "/resetPassword" (GET with token: the form; POST form token, password, confirm: sets it).
class PasswordResetMail {
public:
    PasswordResetMail(ClinicResolver clinics, FunctionSettings settings);

    // ownBase: this directory's address as the request reached it (used when no public address is set).
    QCoro::Task<FunctionAnswer> request(AppVertical edition, QByteArray body, QString ownBase) const;
    FunctionAnswer form(const QUrlQuery& query) const;
    QCoro::Task<FunctionAnswer> submit(QByteArray formBody) const;

private:
    ClinicResolver m_clinics;
    FunctionSettings m_settings;
    std::shared_ptr<ResetTokens> m_tokens;
};
