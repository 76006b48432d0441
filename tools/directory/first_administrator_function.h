#pragma once

#include "branding/app_vertical.h"
#include "clinic_resolver.h"
#include "function_answer.h"
#include "function_call.h"
#include "request_rate_limit.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

// What a program asks of a clinic on a database server before anyone of it is signed in, so that it needs no
// database login of its own for that:
//  - "firstAdminOpen" (POST, JSON code): 200 with {"open": true|false}, whether the clinic still waits for its
//    first administrator.
//  - "createFirstAdministrator" (POST, JSON code, email, password): makes that administrator's account while
//    set-up is open; 200 with {"uid": ...}. A refusal answers {"error": <the code a direct call gets>} with
//    400, 403, 409 or 503; 429 when the caller asked too often.
// Only for clinics on a database server (404 for others); the password is never logged.
class FirstAdministratorFunction {
public:
    static constexpr std::chrono::minutes kRateWindow{15};
    static constexpr int kRequestsPerClient = 20;
    // Asked again and again while a sign-in window waits: a cap only against a flood.
    static constexpr int kOpenChecksPerClient = 600;

    FirstAdministratorFunction(ClinicResolver clinics, QString serviceRole, QString servicePassword);

    QCoro::Task<FunctionAnswer> open(FunctionCall call) const;
    QCoro::Task<FunctionAnswer> create(FunctionCall call) const;

private:
    ClinicResolver m_clinics;
    QString m_serviceRole;
    QString m_servicePassword;
    std::shared_ptr<RequestRateLimit> m_perClient;
    std::shared_ptr<RequestRateLimit> m_openChecks;
};
