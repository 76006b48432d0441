/*
 * Turns stored visits, treatments, lab tests and bookings into the lists and texts the patient
 * record shows, without building a widget. Treatments take two paths: looseCompletedProcedures
 * picks those that timelineEntries groups by day among the visits, while visitProcedures picks
 * those that belong to one visit. The functions keep no state between calls; today's day, the
 * current moment, the interface catalogue and the currency are passed in where they are needed.
 * Days are grouped and filtered as yyyy-MM-dd texts.
 */
#include "screens/patient_record/record_rules.h"

#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "l10n/locale_provider.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/visit_editor/paper_labels.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace screens::record {

// A visit id that is present but empty counts as no visit, so such a treatment still reaches the
// history.
QList<models::Treatment> looseCompletedProcedures(const QList<models::Treatment>& treatments)
{
    QList<models::Treatment> loose;
    for (const models::Treatment& t : treatments) {
        if (t.status == models::TreatmentStatus::completed && (!t.visitId || t.visitId->isEmpty()))
            loose.append(t);
    }
    return loose;
}

// Each visit becomes an entry at its full date and time, while loose procedures share one entry
// per day, stamped with the start of that day. A visit on 5 March at 10:30 therefore stands above
// the procedures of 5 March. The caller has to filter the loose list first, as neither status nor
// visit id is checked here.
QList<TimelineEntry> timelineEntries(const QList<models::Visit>& visits, const QList<models::Treatment>& loose)
{
    QList<TimelineEntry> entries;
    entries.reserve(visits.size() + loose.size());
    for (const models::Visit& visit : visits)
        entries.append(TimelineEntry{visit.date, {}, visit});

    // QHash iterates in no fixed order, so dayOrder records each day once, when first met, and the
    // entries are appended from it.
    QStringList dayOrder;
    QHash<QString, QList<models::Treatment>> byDay;
    for (const models::Treatment& t : loose) {
        const QString day = utils::storedDay(t.completedAt ? *t.completedAt : t.plannedAt);
        if (!byDay.contains(day))
            dayOrder.append(day);
        byDay[day].append(t);
    }
    for (const QString& day : dayOrder) {
        const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
        entries.append(TimelineEntry{date.startOfDay(), byDay.value(day), std::nullopt});
    }
    // Stable, so a visit stays ahead of a procedure day of exactly the same moment.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineEntry& a, const TimelineEntry& b) { return a.date > b.date; });
    return entries;
}

// Treatments not yet completed stay in as well, since only the cancelled status is refused. One
// without a visit id never matches, whatever visitId holds.
QList<models::Treatment> visitProcedures(const QList<models::Treatment>& treatments, const QString& visitId)
{
    QList<models::Treatment> own;
    for (const models::Treatment& t : treatments) {
        if (t.status != models::TreatmentStatus::cancelled && t.visitId && *t.visitId == visitId)
            own.append(t);
    }
    return own;
}

// The tooth word stands once before the whole list, and QString::number writes Western digits
// whatever the language.
QString procedureLine(const models::Treatment& treatment, const l10n::AppStrings& strings)
{
    if (treatment.toothNumbers.isEmpty())
        return treatment.procedureName;
    QStringList teeth;
    for (int tooth : treatment.toothNumbers)
        teeth.append(QString::number(tooth));
    return treatment.procedureName + QStringLiteral("  ·  ") + strings.tooth() + QLatin1Char(' ')
        + teeth.join(QStringLiteral(", "));
}

// Names are compared after trimming and with case: "Dr A" and " Dr A " count once, "dr A" is a
// second name. A missing name turns into an empty text and is skipped.
QStringList distinctDoctorNames(const QList<models::Treatment>& procedures)
{
    QStringList names;
    for (const models::Treatment& t : procedures) {
        const QString name = t.doctorName.value_or(QString()).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString visitTimeText(const l10n::AppStrings& strings, const QDateTime& date)
{
    return l10n::clockTime(strings, date.time());
}

// There is no default case, so a compiler that checks enum switches can point out a type added
// later. The type other, and a value not listed, drop to the clipboard symbol after the switch.
QString itemTypeSymbol(models::VisitItemType type)
{
    switch (type) {
    case models::VisitItemType::note:
        return QStringLiteral("📝");
    case models::VisitItemType::medicine:
        return QStringLiteral("💊");
    case models::VisitItemType::test:
        return QStringLiteral("🧪");
    case models::VisitItemType::sonar:
        return QStringLiteral("📡");
    case models::VisitItemType::xray:
        return QStringLiteral("🩻");
    case models::VisitItemType::other:
        break;
    }
    return QStringLiteral("📋");
}

// In an Arabic interface a medicine item titled "Medicine" equals the English label of its type
// and is answered from strings, while "Medicine after food" equals nothing and comes back as
// stored.
QString itemTitle(const models::VisitItem& item, const l10n::AppStrings& strings)
{
    const QString stored = item.title.trimmed();
    // An item with a paper name keeps its title even when that equals the English type word,
    // because the word may then be the paper's own name.
    const bool paperNamed = item.paperName && !item.paperName->trimmed().isEmpty();
    const l10n::AppStrings& english = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
    const QString storedWord = widgets::visitTypeLabel(english, item.type);
    // The visit's own account ("What happened to the patient?") is stored as a note: it keeps its own name.
    const bool summary = item.paperId == QStringLiteral("summary");
    // The English heading counts only together with the summary paper id, so an ordinary note that
    // happens to carry the same title is left as it is.
    if (!paperNamed && (stored.isEmpty() || stored == storedWord || (summary && stored == english.whatHappened())))
        return summary ? strings.whatHappened() : widgets::visitTypeLabel(strings, item.type);
    return item.title;
}

// Orders of one call share patient, lab and moment and differ only in testName. Three lines "CBC",
// blank and " Glucose " give two orders, CBC and Glucose; a name typed on two lines is ordered
// twice.
QList<models::LabTest> labTestOrders(const QString& text, const models::Patient& patient,
                                     const std::optional<QString>& labId, const std::optional<QString>& labName,
                                     const QDateTime& now)
{
    QList<models::LabTest> orders;
    if (text.trimmed().isEmpty())
        return orders;
    // The carriage return and line feed pair is tried first, so it counts as one break; either
    // character alone also ends a line.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        const QString name = line.trimmed();
        if (name.isEmpty())
            continue;
        models::LabTest test;
        test.patientId = patient.id;
        test.testName = name;
        test.status = models::LabTestStatus::pending;
        test.orderedAt = now;
        test.patientName = patient.fullName;
        test.labId = labId;
        test.labName = labName;
        test.kind = models::LabTestKinds::test;
        test.stage = models::DentalCaseStage::ordered;
        orders.append(test);
    }
    return orders;
}

cloud::ValueMap labResultUpdate(const QString& result, const QString& normalRange, bool abnormal, bool completed,
                                const QDateTime& now)
{
    cloud::ValueMap fields;
    fields.insert(QStringLiteral("result"), cloud::Value(result.trimmed()));
    fields.insert(QStringLiteral("normalRange"), cloud::Value(normalRange.trimmed()));
    fields.insert(QStringLiteral("isAbnormal"), cloud::Value(abnormal));
    fields.insert(QStringLiteral("status"),
                  cloud::Value(completed ? models::LabTestStatus::completed : models::LabTestStatus::pending));
    // The key is written even for a test that is not completed, with an empty value: left out of a
    // partial update, it would keep the time of an earlier completion.
    fields.insert(QStringLiteral("completedAt"), completed ? cloud::Value(cloud::Timestamp::fromDateTime(now))
                                                           : cloud::Value());
    return fields;
}

// The list wins, and the single url is read only when the list is absent or empty; the two are not
// merged.
QStringList labTestImages(const models::LabTest& test)
{
    if (test.resultImageUrls && !test.resultImageUrls->isEmpty())
        return *test.resultImageUrls;
    if (test.resultImageUrl)
        return {*test.resultImageUrl};
    return {};
}

bool labTestHasImages(const models::LabTest& test)
{
    return !labTestImages(test).isEmpty();
}

// Comparing texts gives calendar order only because both sides are zero-padded: "2026-09-30" sorts
// before "2026-10-01". todayKey has to come in that same form.
QList<models::Booking> comingFollowUps(const QList<models::Booking>& followUps, const QString& todayKey)
{
    QList<models::Booking> coming;
    for (const models::Booking& b : followUps) {
        if (b.isFollowUp && b.isScheduled() && b.date >= todayKey)
            coming.append(b);
    }
    return coming;
}

// From 22 to 25 December daysTo gives 3, and for the same day 0. A past day gives a negative
// number and would also read as today, so past bookings have to be filtered out first, as
// comingFollowUps does.
QString followUpLine(const models::Booking& booking, const QDate& today, const l10n::AppStrings& strings)
{
    const QDate day = QDate::fromString(booking.date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return booking.date;
    const qint64 days = today.daysTo(day);
    return utils::showDay(day) + QStringLiteral("  ·  ")
        + (days > 0 ? strings.followUpInDays(int(days)) : strings.today());
}

// The patient number always leads; other facts are appended only when present and joined at the
// end, so a missing one leaves no doubled separator.
QString factsLine(const models::Patient& patient, const l10n::AppStrings& strings, bool isDoctor,
                  const QString& currency)
{
    // Numbers, days, codes and amounts read left to right inside a right-to-left line.
    QStringList parts{utils::isolatedLtr(QStringLiteral("#") + patient.patientNumber)};
    if (patient.dateOfBirth && !patient.dateOfBirth->isEmpty())
        parts.append(utils::isolatedLtr(utils::showStoredDay(patient.dateOfBirth)));
    if (patient.gender)
        parts.append(*patient.gender == QLatin1String("male") ? strings.male() : strings.female());
    if (isDoctor && patient.bloodType && !patient.bloodType->isEmpty())
        parts.append(utils::isolatedLtr(*patient.bloodType));
    // Only presence is tested, so a price of 0 is shown, while a patient without a price of their
    // own gets no amount.
    if (patient.visitPrice)
        parts.append(utils::isolatedLtr(utils::formatCurrencyAmount(*patient.visitPrice, currency)));
    return parts.join(QStringLiteral("  ·  "));
}

// The text is English in every interface language, as no catalogue is passed in.
QString portalInfoMessage(const QString& link, const QString& phone)
{
    return QStringLiteral("Your ") + Brand::latinName() + QStringLiteral(" Patient Portal:\n🔗 Link: ") + link
        + QStringLiteral("\n📱 Phone: ") + phone;
}

} // namespace screens::record
