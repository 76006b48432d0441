#pragma once

#include "models/display_settings.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>

namespace services {

// The waiting-room display settings, the document clinic_settings/display. A missing document reads as
// the defaults (switched on, full names, no messages).
class DisplayService {
public:
    explicit DisplayService(cloud::Database database);

    cloud::LiveStream<models::DisplaySettings> watch() const;
    QCoro::Task<models::DisplaySettings> get() const;
    // Administrators and receptionists only ("permission-denied"): merge writes.
    QCoro::Task<void> save(models::DisplaySettings settings) const;
    QCoro::Task<void> setEnabled(bool enabled) const;

private:
    cloud::DocumentRef _doc() const;

    cloud::Database m_database;
};

} // namespace services
