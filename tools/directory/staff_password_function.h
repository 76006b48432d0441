#pragma once

#include "branding/app_vertical.h"
#include "clinic_resolver.h"
#include "function_answer.h"

#include <QByteArray>
#include <QCoroTask>

// "setStaffPassword": an administrator of a clinic sets the password of one of its staff accounts.
// Request: a JSON object with code, targetUid, newPassword and idToken (the caller's identity token).
// Answers 200 only when the password changed; 400, 401, 403, 404 or 503 with a short reason otherwise.
class StaffPasswordFunction {
public:
    explicit StaffPasswordFunction(ClinicResolver clinics) : m_clinics(std::move(clinics)) {}

    QCoro::Task<FunctionAnswer> call(AppVertical edition, QByteArray body) const;

private:
    ClinicResolver m_clinics;
};
