#pragma once

#include "models/app_user.h"
#include "services/queue/queue_service.h"

#include <QDate>

class QWidget;

namespace l10n {
class AppStrings;
}

namespace screens {

// The add-to-queue dialog of a day as the desk and the doctor's screen open it: a new patient is registered
// through the add-patient dialog, then put into that day.
void showAddToQueue(QWidget* parent, const l10n::AppStrings& strings, QDate day, services::QueueService queue,
                    const models::AppUser& user, bool registrationEnabled);

} // namespace screens
