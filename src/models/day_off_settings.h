#pragma once

#include "models/record_mapping.h"

#include <QDate>
#include <QSet>
#include <QString>

namespace models {

// The clinic's weekly days off and its single closed and opened days: three keys of clinic_settings/config.
// The queue refuses to add patients on a day off. Only weeklyOffDays is ever written (by the clinic-day
// service, merged on its own), so the record has no map.
struct DayOffSettings {
    QSet<int> weeklyOffDays; // 1 = Monday .. 7 = Sunday
    QSet<QString> offDates; // day keys the clinic is closed
    QSet<QString> openDates; // day keys it is open although the weekday is off

    static DayOffSettings fromMap(const ValueMap& config);
    // A closed day wins over an opened one; otherwise the weekday decides.
    bool isOff(QDate day) const;
    static QString dateKey(QDate day);
};

} // namespace models
