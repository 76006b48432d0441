#pragma once

#include "models/app_user.h"
#include "models/payment.h"
#include "models/treatment.h"

#include <optional>

namespace models {

// In a clinic with several doctors, money and procedure figures are narrowed to one doctor. A doctor id of
// nothing means no narrowing. Doctor ids compare as exact texts.

// Callers pass the number of practising doctors, 2 until it is known (a doctor starts narrowed to
// themselves). The role itself decides, not isAdmin(): full reception access narrows nothing.
std::optional<QString> effectiveDoctorId(int doctorCount, const AppUser& user,
                                         const std::optional<QString>& adminSelection = std::nullopt);

QList<Treatment> treatmentsForDoctor(const QList<Treatment>& treatments, const std::optional<QString>& doctorId);

// A payment split over several doctors' procedures is cut down to the given doctor's allocations.
std::optional<Payment> paymentForDoctor(const Payment& payment, const std::optional<QString>& doctorId);
QList<Payment> paymentsForDoctor(const QList<Payment>& payments, const std::optional<QString>& doctorId);

} // namespace models
