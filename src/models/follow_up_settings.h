#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace models {

// The clinic's follow-up options (the map under followUp of clinic_settings/config): the day and month
// choices offered for a next visit and how many days ahead the patient is reminded. Whenever the settings
// cannot be read, callers use the defaults.
struct FollowUpSettings {
    static const QList<int>& defaultDayPresets(); // 3, 7, 14, 15, 21, 30
    static const QList<int>& defaultMonthPresets(); // 1, 2, 3, 6
    static constexpr int largestDayPreset = 365;
    static constexpr int largestMonthPreset = 24;
    static constexpr int defaultRemindBeforeDays = 2;

    bool enabled = false;
    QList<int> dayPresets = defaultDayPresets();
    QList<int> monthPresets = defaultMonthPresets();
    int remindBeforeDays = defaultRemindBeforeDays;

    static FollowUpSettings fromMap(const std::optional<ValueMap>& data); // none reads as the empty map

    struct Values {
        QList<int> dayPresets;
        bool enabled = false;
        QList<int> monthPresets;
        int remindBeforeDays = defaultRemindBeforeDays;
    };
    // Every list and number normalised; enabled as given.
    static FollowUpSettings fromValues(const Values& values);

    struct Changes {
        std::optional<bool> enabled;
        std::optional<int> remindBeforeDays;
    };
    FollowUpSettings copyWith(const Changes& changes) const;
    ValueMap toMap() const;

    // Whole numbers from 1 to largest, without repeats, ascending; the defaults when nothing usable remains.
    static QList<int> normalizePresets(const Value& value, const QList<int>& defaults, int largest);
    static int normalizeReminderDays(const Value& value); // 1..7, 2 for a non-number
};

// The same day of the month that many months later (the last day of a shorter month), same time of day.
QDateTime addFollowUpMonths(const QDateTime& time, int months);

} // namespace models
