/*
 * Reads the records behind a report and turns them into its figures. `load` picks the coroutine
 * for the report type; that one starts its reads through `ReportSources`, awaits them, and hands
 * the lists to a lambda run by `offThread`, which does the adding up. Entries and payments pass
 * through `_entriesFor` and `_paymentsFor`, which narrow them to one doctor when the loader has
 * one. Payments also go through a cache that loaders may share. Each coroutine first copies the
 * loader, so a load can outlive the object it was started on.
 */
#include "services/reports/report_loader.h"

#include "l10n/app_strings.h"
#include "models/doctor_scope.h"
#include "services/appointments/booking_service.h"
#include "services/auth_service.h"
#include "services/lab/lab_test_service.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/off_thread.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QCoroTimer>
#include <QSet>
#include <chrono>
#include <deque>
#include <type_traits>

namespace services::reports {

namespace {

// Lets the window paint and answer between the parts of a long read: the embedded database answers each part
// at once, on the window's thread, so a year read in parts would otherwise hold the window until the end.
QCoro::Task<void> letTheWindowRun()
{
    // Even a zero-length timer has to fire from the event loop, so the caller is suspended here
    // and waiting paint and input events get their turn before it goes on.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

// Gives the plain name for a report type, found by position, so the list must follow the numeric
// values of `ReportType`: position 3 gives "money". A new type needs its name at the matching
// place; a value past the end gives an empty string.
QString reportTypeName(ReportType type)
{
    static const QStringList names{QStringLiteral("visits"),   QStringLiteral("overview"),
                                   QStringLiteral("attendance"), QStringLiteral("money"),
                                   QStringLiteral("collections"), QStringLiteral("clinical"),
                                   QStringLiteral("patients"), QStringLiteral("doctors"),
                                   QStringLiteral("growth"),   QStringLiteral("treatments"),
                                   QStringLiteral("referrals")};
    return names.value(int(type));
}

QString reportTypeText(ReportType type)
{
    // For `money` this gives "ReportType.money". A value without a name leaves just the prefix.
    return QStringLiteral("ReportType.") + reportTypeName(type);
}

namespace report_loader_detail {

// One source: `method` of a service made for this read alone. The service lives in the read's own frame and
// the arguments are copied into it: a load that fails early may leave its other reads running after the
// loader (and these sources) that started them are gone.
template <class Service, class Result, class... Args>
std::function<ReportSources::Read<Result>(Args...)> readThrough(const cloud::Database& database,
                                                                 QCoro::Task<Result> (Service::*method)(Args...) const)
{
    // The captures belong to the lambda object, not to the coroutine's frame, so `database` and
    // `method` may be used only before the first suspension. That holds because a QCoro task runs
    // at once up to its first wait, and by then the service has been built and its read started.
    // The parameters are decayed to values for the same reason: a reference kept across the wait
    // could point at something already gone.
    return [database, method](std::decay_t<Args>... args) -> ReportSources::Read<Result> {
        const Service service(database);
        auto read = (service.*method)(std::move(args)...);
        co_return co_await std::move(read);
    };
}

} // namespace report_loader_detail

// Binds each source to the service method that answers it. Nothing is read here: a service is made
// only when a source is called, from the copy of `database` its lambda holds. Tests or other
// callers can fill the same members with functions of their own, as the loader knows only the
// signatures.
ReportSources ReportSources::of(const cloud::Database& database)
{
    using report_loader_detail::readThrough;
    ReportSources s;
    s.entries = readThrough(database, &QueueService::getEntriesForRange);
    s.payments = readThrough(database, &FinanceService::paymentsForRange);
    s.expenses = readThrough(database, &FinanceService::expensesForRange);
    s.sales = readThrough(database, &SaleService::salesForRange);
    s.bookings = readThrough(database, &BookingService::getBookingsForDateRange);
    s.pricing = readThrough(database, &PricingService::_readPricing);
    s.newPatientCount = readThrough(database, &PatientService::newPatientCount);
    s.patientsByIds = readThrough(database, &PatientService::getPatientsByIds);
    s.registeredBetween = readThrough(database, &PatientService::registeredBetween);
    s.labTests = readThrough(database, &LabTestService::_readLabTestsForRange);
    s.visitsPage = readThrough(database, &VisitService::_readVisitsPage);
    s.completedTreatments = readThrough(database, &TreatmentService::_readCompletedTreatmentsForRange);
    s.outstandingTreatments = readThrough(database, &TreatmentService::getOutstandingTreatments);
    s.treatmentsForPayments = readThrough(database, &TreatmentService::getTreatmentsForPayments);
    // Written out by hand because `readThrough` builds a service from the database alone, while
    // `AuthService` takes three arguments. The same rule applies: the captured `database` is used
    // before the first wait, and the service stays in the frame until its read is done.
    s.allUsers = [database]() -> Read<QList<models::AppUser>> {
        const AuthService service(cloud::UserDirectory(), database, nullptr);
        auto read = service.getAllUsers();
        co_return co_await std::move(read);
    };
    return s;
}

// The entry fields asked for by the overview, attendance, money, growth and doctors reports. A
// figure of theirs that starts to use another field of the entry needs that field added here, or
// the read will not have asked for it.
const QStringList ReportLoader::entryFigureFields{
    QStringLiteral("status"),      QStringLiteral("date"),      QStringLiteral("addedAt"),
    QStringLiteral("startedAt"),   QStringLiteral("completedAt"), QStringLiteral("patientId"),
    QStringLiteral("doctorId"),    QStringLiteral("doctorName"), QStringLiteral("stage")};

// Built from the list above, so it must stay below it in this same file: statics of one file are
// initialised in the order they are defined, and the other way round the sum would start from a
// list not yet built.
const QStringList ReportLoader::visitListFields
    = ReportLoader::entryFigureFields + QStringList{QStringLiteral("patientName"), QStringLiteral("phone")};

// The few fields `loadPatients` needs: the status to keep completed entries, the patient id to
// collect whom to read, and the doctor id for `_entriesFor`, whose filter drops an entry that has
// none.
const QStringList ReportLoader::patientEntryFields{QStringLiteral("status"), QStringLiteral("patientId"),
                                                  QStringLiteral("doctorId")};

const QStringList ReportLoader::visitFigureFields{QStringLiteral("diagnosis")};

const QStringList ReportLoader::patientFigureFields{QStringLiteral("fullName"), QStringLiteral("gender"),
                                                   QStringLiteral("dateOfBirth"), QStringLiteral("createdAt")};

// `strings` is kept as a pointer, and the copies made by running loads keep the same pointer, so
// the catalogue must outlive both the loader and its loads. Without a cache the loader makes one
// of its own, so `m_paymentsCache` can be used without a null check.
ReportLoader::ReportLoader(ReportSources sources, const l10n::AppStrings& strings, std::optional<QString> doctorId,
                           std::shared_ptr<ReportPaymentsCache> paymentsCache)
    : m_sources(std::move(sources))
    , m_strings(&strings)
    , m_doctorId(std::move(doctorId))
    , m_paymentsCache(paymentsCache ? std::move(paymentsCache) : std::make_shared<ReportPaymentsCache>())
{
}

// Reads the entries of the days `start` to `end` and, when the loader is tied to a doctor, keeps
// only that doctor's, in the order read. `fields` must then include "doctorId", since the filter
// works on it.
QCoro::Task<QList<models::QueueEntry>> ReportLoader::_entriesFor(QString start, QString end, QStringList fields) const
{
    // The copy lives in this coroutine's frame. After the first wait the loader behind `this` may
    // be gone, so everything below goes through `self`; a bare member name would reach through
    // `this` again.
    const ReportLoader self = *this;
    auto entriesRead = self.m_sources.entries(start, end, fields);
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    if (!self.m_doctorId)
        co_return entries;
    // The list and the doctor id are moved or copied into the lambda, so the worker shares nothing
    // with this frame. An entry with no doctor at all is left out too, not counted as the doctor's
    // own.
    auto scope = [entries = std::move(entries), doctorId = *self.m_doctorId] {
        QList<models::QueueEntry> scoped;
        for (const models::QueueEntry& entry : entries) {
            if (entry.doctorId && *entry.doctorId == doctorId)
                scoped.append(entry);
        }
        return scoped;
    };
    co_return co_await offThread(std::move(scope));
}

// Answers from the cache when it holds a fresh list for exactly these days, otherwise reads and
// stores it. Either way it notes how old the data is, then narrows the list to the loader's
// doctor.
QCoro::Task<QList<models::Payment>> ReportLoader::_paymentsFor(QString start, QString end) const
{
    const ReportLoader self = *this;
    const QDateTime asked = utils::Clock::now();
    std::optional<QList<models::Payment>> list = self.m_paymentsCache->fresh(start, end, asked);
    // For a cached list this is the time it was stored, so the report can tell its true age. When
    // nothing is cached the value is only a placeholder, replaced once the read below has
    // finished.
    QDateTime readAt = self.m_paymentsCache->storedAt(start, end).value_or(asked);
    if (!list) {
        auto fetchedRead = self.m_sources.payments(start, end);
        const QList<models::Payment> fetched = co_await std::move(fetchedRead);
        readAt = utils::Clock::now();
        // The whole list is stored, before any narrowing to a doctor. Loaders for different
        // doctors can thus share a cache; storing the narrowed list would show one doctor's
        // payments to another.
        self.m_paymentsCache->store(start, end, readAt, fetched);
        list = fetched;
    }
    // Keeps the earliest time among the payment reads. If growth finds one period cached at 10:00
    // and reads the other at 10:05, the result is 10:00, since the report is only as recent as its
    // oldest part. The time is held behind a pointer, so writing through the constant copy `self`
    // still reaches the loader's own value.
    if (!*self.m_paymentsReadAt || readAt < **self.m_paymentsReadAt)
        *self.m_paymentsReadAt = readAt;
    if (!self.m_doctorId)
        co_return *list;
    // Each of a year's payments is copied with the doctor's share.
    auto scope
        = [list = std::move(*list), doctorId = self.m_doctorId] { return models::paymentsForDoctor(list, doctorId); };
    co_return co_await offThread(std::move(scope));
}

// Maps each user id to a name for display: the trimmed display name, or the email when that is
// blank, so "  " gives the email. A failure is not passed on but ends in an empty map, because
// names are only labels and the treatments report can be made without them.
QCoro::Task<QMap<QString, QString>> ReportLoader::_loadStaffNames() const
{
    const ReportLoader self = *this;
    QMap<QString, QString> names;
    try {
        auto usersRead = self.m_sources.allUsers();
        const QList<models::AppUser> users = co_await std::move(usersRead);
        for (const models::AppUser& user : users) {
            const QString name = user.displayName.trimmed();
            names.insert(user.id, name.isEmpty() ? user.email : name);
        }
    } catch (...) {
        names.clear(); // labels then fall back to the records' own names
    }
    co_return names;
}

namespace report_loader_detail {

// Gives the differently typed loads one common result type. The task is taken by value so that it
// lives in this frame until it finishes; an exception thrown by the load passes through to whoever
// awaits the result.
template <class Report>
QCoro::Task<ReportResult> asResult(QCoro::Task<Report> read)
{
    Report report = co_await std::move(read);
    co_return ReportResult(std::move(report));
}

} // namespace report_loader_detail

// A plain function, not a coroutine: the chosen load has already started when this returns, and
// the returned task owns it. The switch has no default, so a compiler that checks enum switches
// can point out a type that was added without a case.
QCoro::Task<ReportResult> ReportLoader::load(ReportType type, DateRange range) const
{
    using report_loader_detail::asResult;
    switch (type) {
    case ReportType::visits:
        return asResult(loadVisits(range));
    case ReportType::overview:
        return asResult(loadOverview(range));
    case ReportType::attendance:
        return asResult(loadAttendance(range));
    case ReportType::money:
        return asResult(loadMoney(range));
    case ReportType::collections:
        return asResult(loadCollections(range));
    case ReportType::clinical:
        return asResult(loadClinical(range));
    case ReportType::patients:
        return asResult(loadPatients(range));
    case ReportType::doctors:
        return asResult(loadDoctors(range));
    case ReportType::growth:
        return asResult(loadGrowth(range));
    case ReportType::treatments:
        return asResult(loadTreatments(range));
    case ReportType::referrals:
        return asResult(loadReferrals(range));
    }
    // Reached only by a value that no case above names; the visits report then stands in, so that
    // each path returns a task.
    return asResult(loadVisits(range));
}

// Both reads are started before either is awaited, so they run side by side and the wait is about
// that of the slower one. The other loads follow the same pattern; awaiting each read as it is
// started would put them one after another.
QCoro::Task<VisitsReport> ReportLoader::loadVisits(DateRange range) const
{
    const ReportLoader self = *this;
    auto entriesRead = self._entriesFor(range.startKey(), range.endKey(), visitListFields);
    auto pricingRead = self.m_sources.pricing();
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);
    // A year's entries are ordered and counted away from the window's thread.
    auto compute = [entries = std::move(entries), currency = pricing.currency]() mutable {
        VisitsReport report;
        report.seen = countWithStatus(entries, models::QueueStatus::completed);
        report.noShows = countWithStatus(entries, models::QueueStatus::noShow);
        // Moves the entries out, so both counts above must be taken first; after this line the
        // list can no longer be relied on. This move is also why the lambda is `mutable`.
        report.visits = newestVisitsFirst(std::move(entries));
        report.currency = currency;
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

// Entries and payments come through the helpers that narrow to the loader's doctor, while
// expenses, bookings and the new patient count are asked of the sources directly and cover the
// whole clinic.
QCoro::Task<OverviewReport> ReportLoader::loadOverview(DateRange range) const
{
    const ReportLoader self = *this;
    const QString start = range.startKey();
    const QString end = range.endKey();
    auto entriesRead = self._entriesFor(start, end, entryFigureFields);
    auto countRead = self.m_sources.newPatientCount(range.start.date(), range.end.date());
    auto paymentsRead = self._paymentsFor(start, end);
    auto expensesRead = self.m_sources.expenses(start, end);
    auto bookingsRead = self.m_sources.bookings(start, end);
    auto pricingRead = self.m_sources.pricing();
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    const qint64 newPatients = co_await std::move(countRead);
    QList<models::Payment> payments = co_await std::move(paymentsRead);
    QList<models::Expense> expenses = co_await std::move(expensesRead);
    QList<models::Booking> bookings = co_await std::move(bookingsRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);

    // A year's records are added up, and let go, away from the window's thread.
    auto compute = [entries = std::move(entries), payments = std::move(payments), expenses = std::move(expenses),
                       bookings = std::move(bookings), newPatients, range, currency = pricing.currency] {
        OverviewReport report;
        for (const models::QueueEntry& entry : entries) {
            if (entry.status != models::QueueStatus::completed)
                continue;
            ++report.seen;
            // A day's count starts from 0 the first time the day is met. A day on which nobody was
            // seen gets no key at all, so the days to show come from `report.days`, not from the
            // keys. Three completed entries and one cancelled on the same day give 3.
            ++report.dailyCounts[entry.date];
        }
        report.newPatients = newPatients;
        report.revenue = FinanceService::totalPayments(payments);
        report.expenses = FinanceService::totalExpenses(expenses);
        for (const models::Booking& booking : bookings) {
            if (booking.isFollowUp && booking.status == models::BookingStatus::completed)
                ++report.followUpsDone;
        }
        report.days = periodDays(range);
        report.currency = currency;
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

QCoro::Task<AttendanceReport> ReportLoader::loadAttendance(DateRange range) const
{
    const ReportLoader self = *this;
    const QString start = range.startKey();
    const QString end = range.endKey();
    auto entriesRead = self._entriesFor(start, end, entryFigureFields);
    auto bookingsRead = self.m_sources.bookings(start, end);
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    QList<models::Booking> bookings = co_await std::move(bookingsRead);
    // A year's entries are added up, and let go, away from the window's thread.
    auto compute = [entries = std::move(entries), bookings = std::move(bookings)] {
        // The whole list is passed on beside the completed part, because entries of other statuses
        // are missing from `seen`.
        const QList<models::QueueEntry> seen = entriesWithStatus(entries, models::QueueStatus::completed);
        AttendanceReport report;
        report.figures = _computeAttendance(entries, seen, bookings);
        report.seen = int(seen.size());
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

QCoro::Task<MoneyReport> ReportLoader::loadMoney(DateRange range) const
{
    const ReportLoader self = *this;
    const QString start = range.startKey();
    const QString end = range.endKey();
    auto paymentsRead = self._paymentsFor(start, end);
    auto expensesRead = self.m_sources.expenses(start, end);
    auto pricingRead = self.m_sources.pricing();
    auto entriesRead = self._entriesFor(start, end, entryFigureFields);
    auto salesRead = self.m_sources.sales(start, end);
    QList<models::Payment> payments = co_await std::move(paymentsRead);
    QList<models::Expense> expenses = co_await std::move(expensesRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    QList<models::Sale> sales = co_await std::move(salesRead);

    // A year of payments is grouped and added up, and what it was read from let go, away from the window's
    // thread. The catalogues are process-wide: the worker may read them.
    auto compute = [payments = std::move(payments), expenses = std::move(expenses), entries = std::move(entries),
                       sales = std::move(sales), currency = pricing.currency, strings = self.m_strings] {
        MoneyReport report;
        report.currency = currency;
        report.revenue = FinanceService::totalPayments(payments);
        report.expenses = FinanceService::totalExpenses(expenses);
        const int seen = countWithStatus(entries, models::QueueStatus::completed);
        // Guards the division: revenue of 900 over 6 completed visits gives 150, and a period with
        // payments but no completed visit gives 0. The revenue is that of all the payments read,
        // sales included.
        report.revenuePerVisit = seen > 0 ? report.revenue / seen : 0;
        for (const models::Payment& payment : payments) {
            if (payment.type == models::PaymentTypes::revisitFree)
                ++report.freeRevisits;
            // Money received in the period for sales, taken from the payments. What is still owed
            // comes from the sale records further down, so the two figures rest on different lists
            // and need not add up to a sales total.
            if (payment.isSale())
                report.salesCollected += payment.amount;
        }
        report.topExpenses = _groupExpenses(expenses);
        report.salesOutstanding = SaleService::totalOutstanding(sales);
        report.salesCount = int(sales.size());
        report.revenueByDoctor = _groupRevenueByDoctor(payments, strings->anyDoctor());
        report.proceduresByDoctor = _countProceduresByDoctor(payments, strings->anyDoctor());
        report.incomeRecords = payments;
        report.incomeBySource = _groupIncomeBySource(payments, *strings);
        report.earningDoctors = models::distinctEarningDoctors(payments);
        // Works on the report itself, and gets it with the income records, sources and earning
        // doctors already filled in. Moved further up, it would be handed empty lists.
        _chooseIncome(report, payments);
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

// One read serves up to three totals: the period, today and the month. `collectionsWindow` decides
// which days to fetch and which extra totals to show, and the lambda then cuts the fetched list
// down for each.
QCoro::Task<CollectionsReport> ReportLoader::loadCollections(DateRange range) const
{
    const ReportLoader self = *this;
    const DateRange month = thisMonthRange();
    // Taken once, before the reads, and used both for the window and for today's total, so the two
    // agree on the day even if midnight passes while the payments are being read.
    const QString todayKey = utils::storedDay(utils::Clock::now().date());
    const QString start = range.startKey();
    const QString end = range.endKey();
    const CollectionsWindow window = collectionsWindow(start, end, month.startKey(), month.endKey(), todayKey);
    auto paymentsRead = self._paymentsFor(window.fetchStart, window.fetchEnd);
    auto pricingRead = self.m_sources.pricing();
    QList<models::Payment> fetched = co_await std::move(paymentsRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);

    // A year of payments is grouped by patient and added up away from the window's thread.
    auto collect
        = [fetched = std::move(fetched), window, start, end, todayKey, unknown = self.m_strings->unknownPatient()] {
              QList<models::Payment> inPeriod;
              // The fetched days may be wider than the period here, so the period is cut out
              // first, both ends included. If days 1 to 31 were fetched and the period is 10 to
              // 16, the totals and patients use 10 to 16. Days are compared as stored keys, which
              // works as long as those keys sort in date order.
              if (window.inThisMonth) {
                  for (const models::Payment& payment : fetched) {
                      if (payment.date >= start && payment.date <= end)
                          inPeriod.append(payment);
                  }
              } else {
                  inPeriod = fetched;
              }
              CollectionsReport report;
              report.totals = models::sumCollections(inPeriod);
              report.patients = models::groupPatientCollections(inPeriod, unknown);
              report.showToday = window.showToday;
              if (window.showToday) {
                  QList<models::Payment> today;
                  for (const models::Payment& payment : inPeriod) {
                      if (payment.date == todayKey)
                          today.append(payment);
                  }
                  report.todayTotals = models::sumCollections(today);
              }
              report.showMonth = window.showMonth;
              // Sums everything fetched, not just the period, so it is right only if
              // `collectionsWindow` asks for the full month whenever it sets `showMonth`.
              if (window.showMonth)
                  report.monthTotals = models::sumCollections(fetched);
              return report;
          };
    CollectionsReport report = co_await offThread(std::move(collect));
    report.currency = pricing.currency;
    co_return report;
}

// The lab read is started first and runs on while the visits are paged through. The pages
// themselves must go one after another, because each starts from the document where the one before
// ended.
QCoro::Task<ClinicalReport> ReportLoader::loadClinical(DateRange range) const
{
    const ReportLoader self = *this;
    const QDate from = range.start.date();
    const QDate to = range.end.date();
    auto labRead = self.m_sources.labTests(range.start, range.end);
    // The period's visits are read a page at a time and only their diagnoses are kept.
    DiagnosisCounter diagnoses;
    // Empty for the first page, then the last document of the page just read. A page that comes
    // back without one ends the loop, after its visits have been counted.
    std::optional<cloud::DocumentSnapshot> after;
    while (true) {
        auto pageRead = self.m_sources.visitsPage(from, to, visitPageSize, after, visitFigureFields);
        VisitService::VisitPage page = co_await std::move(pageRead);
        after = page.last;
        // Each page is counted, and let go, away from the window's thread.
        auto count = [diagnoses = std::move(diagnoses), visits = std::move(page.visits)]() mutable {
            for (const models::Visit& visit : visits)
                diagnoses.add(visit.diagnosis);
            // The move has to be spelled out: `diagnoses` is a capture, not a local variable, so a
            // plain return would copy the whole counter for each page.
            return std::move(diagnoses);
        };
        diagnoses = co_await offThread(std::move(count));
        if (!after)
            break;
    }
    QList<models::LabTest> tests = co_await std::move(labRead);
    auto compute = [tests = std::move(tests), diagnoses = std::move(diagnoses)] {
        ClinicalReport report;
        report.labOrdered = int(tests.size());
        for (const models::LabTest& test : tests) {
            if (test.status == models::LabTestStatus::completed)
                ++report.labCompleted;
            if (test.isAbnormal)
                ++report.labAbnormal;
        }
        // Any test not marked completed counts as pending: 10 ordered and 7 completed leave 3.
        // Abnormal tests are counted apart from this, whatever their status.
        report.labPending = report.labOrdered - report.labCompleted;
        report.topDiagnoses = diagnoses.top(10);
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

// Works in two stages, since the patients to read are known only from the entries: first the
// completed entries and their patient ids, then those patients in groups, and last the figures
// from both.
QCoro::Task<PatientsReport> ReportLoader::loadPatients(DateRange range) const
{
    const ReportLoader self = *this;
    auto entriesRead = self._entriesFor(range.startKey(), range.endKey(), patientEntryFields);
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    struct Seen {
        QList<models::QueueEntry> entries;
        QStringList ids;
    };
    auto pickSeen = [entries = std::move(entries)] {
        Seen seen { entriesWithStatus(entries, models::QueueStatus::completed), {} };
        // The set makes the check for repeats quick, while the list keeps the ids in the order
        // first met. Ids A, B, A and a blank one give A, B, so a patient with several visits is
        // read once.
        QSet<QString> listed;
        for (const models::QueueEntry& entry : std::as_const(seen.entries)) {
            const QString id = entry.patientId.value_or(QString());
            if (!id.isEmpty() && !listed.contains(id)) {
                listed.insert(id);
                seen.ids.append(id);
            }
        }
        return seen;
    };
    Seen picked = co_await offThread(std::move(pickSeen));
    QStringList ids = std::move(picked.ids);
    // The ids in groups of one read each, at most `patientReadsInFlight` of them under way at once: a year's
    // patients are a few round trips taken together, never hundreds of queries nor one group after another.
    const qsizetype groupSize = PatientService::idsPerRead;
    // The parts are kept as they come and joined on the worker: a year's patients copied into one list here
    // would hold the window.
    QList<QList<models::Patient>> parts;
    std::deque<QCoro::Task<QList<models::Patient>>> inFlight;
    qsizetype next = 0;
    while (next < ids.size() || !inFlight.empty()) {
        // Tops the queue up to its limit each time round. Were groups 30 ids and the limit 4, 250
        // ids would make 9 reads, the last of 10 ids: four start together, and the fifth once the
        // first has been taken in. `next` may end beyond the last id, which both loop conditions
        // allow for.
        while (next < ids.size() && inFlight.size() < std::size_t(patientReadsInFlight)) {
            const QStringList group = ids.mid(next, groupSize);
            inFlight.push_back(self.m_sources.patientsByIds(group, patientFigureFields));
            next += groupSize;
        }
        // The oldest read is awaited first, so the parts stay in the order of the ids even if a
        // later group answers sooner. The task must be moved out before `pop_front`, which
        // destroys the element it was in.
        QCoro::Task<QList<models::Patient>> partRead = std::move(inFlight.front());
        inFlight.pop_front();
        QList<models::Patient> part = co_await std::move(partRead);
        parts.append(std::move(part));
        co_await letTheWindowRun();
    }
    const QDate today = utils::Clock::now().date();
    auto compute = [parts = std::move(parts), ids = std::move(ids), seen = std::move(picked.entries),
                       start = range.start, today] {
        QList<models::Patient> patients;
        patients.reserve(ids.size());
        for (const QList<models::Patient>& part : parts)
            patients.append(part);
        PatientsReport report;
        report.demographics = _computeDemographics(patients, seen, start, today);
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

QCoro::Task<ReferralsReport> ReportLoader::loadReferrals(DateRange range) const
{
    const ReportLoader self = *this;
    auto patientsRead = self.m_sources.registeredBetween(range.start.date(), range.end.date());
    QList<models::Patient> patients = co_await std::move(patientsRead);
    auto compute = [patients = std::move(patients)] {
        ReferralsReport report;
        // The grouping writes `total` through the pointer as the sum of the source counts, while
        // `newPatients` below is simply the number of patients read.
        report.sources = groupReferralSources(patients, &report.total);
        report.newPatients = int(patients.size());
        return report;
    };
    co_return co_await offThread(std::move(compute));
}

// Reads the same four things for the period and for the one before it, all started together, then
// reduces each to a single number. The awaits below follow a fixed order, but that only decides
// which result is taken in first, as the reads are already under way.
QCoro::Task<GrowthReport> ReportLoader::loadGrowth(DateRange range) const
{
    const ReportLoader self = *this;
    const DateRange previous = previousRange(range);
    const QString start = range.startKey();
    const QString end = range.endKey();
    const QString previousStart = previous.startKey();
    const QString previousEnd = previous.endKey();
    auto entriesRead = self._entriesFor(start, end, entryFigureFields);
    auto countRead = self.m_sources.newPatientCount(range.start.date(), range.end.date());
    auto paymentsRead = self._paymentsFor(start, end);
    auto expensesRead = self.m_sources.expenses(start, end);
    auto previousEntriesRead = self._entriesFor(previousStart, previousEnd, entryFigureFields);
    auto previousCountRead = self.m_sources.newPatientCount(previous.start.date(), previous.end.date());
    auto previousPaymentsRead = self._paymentsFor(previousStart, previousEnd);
    auto previousExpensesRead = self.m_sources.expenses(previousStart, previousEnd);
    auto pricingRead = self.m_sources.pricing();

    // Two years of entries and payments are counted, and let go, away from the window's thread.
    const auto counted = [](QList<models::QueueEntry> entries) {
        auto count
            = [entries = std::move(entries)] { return countWithStatus(entries, models::QueueStatus::completed); };
        return offThread(std::move(count));
    };
    const auto paid = [](QList<models::Payment> payments) {
        auto total = [payments = std::move(payments)] { return FinanceService::totalPayments(payments); };
        return offThread(std::move(total));
    };
    const auto spent = [](QList<models::Expense> expenses) {
        auto total = [expenses = std::move(expenses)] { return FinanceService::totalExpenses(expenses); };
        return offThread(std::move(total));
    };
    GrowthReport report;
    report.previous = previous;
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    auto seenCount = counted(std::move(entries));
    report.seen = co_await std::move(seenCount);
    report.newPatients = co_await std::move(countRead);
    QList<models::Payment> payments = co_await std::move(paymentsRead);
    auto revenueSum = paid(std::move(payments));
    report.revenue = co_await std::move(revenueSum);
    QList<models::Expense> expenses = co_await std::move(expensesRead);
    auto expensesSum = spent(std::move(expenses));
    report.expenses = co_await std::move(expensesSum);
    QList<models::QueueEntry> previousEntries = co_await std::move(previousEntriesRead);
    auto previousSeenCount = counted(std::move(previousEntries));
    report.previousSeen = co_await std::move(previousSeenCount);
    report.previousNewPatients = co_await std::move(previousCountRead);
    QList<models::Payment> previousPayments = co_await std::move(previousPaymentsRead);
    auto previousRevenueSum = paid(std::move(previousPayments));
    report.previousRevenue = co_await std::move(previousRevenueSum);
    QList<models::Expense> previousExpenses = co_await std::move(previousExpensesRead);
    auto previousExpensesSum = spent(std::move(previousExpenses));
    report.previousExpenses = co_await std::move(previousExpensesSum);
    const models::PricingSettings pricing = co_await std::move(pricingRead);
    report.currency = pricing.currency;
    co_return report;
}

QCoro::Task<DoctorsReport> ReportLoader::loadDoctors(DateRange range) const
{
    const ReportLoader self = *this;
    const QString start = range.startKey();
    const QString end = range.endKey();
    auto entriesRead = self._entriesFor(start, end, entryFigureFields);
    auto paymentsRead = self._paymentsFor(start, end);
    auto pricingRead = self.m_sources.pricing();
    QList<models::QueueEntry> entries = co_await std::move(entriesRead);
    QList<models::Payment> payments = co_await std::move(paymentsRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);
    DoctorsReport report;
    // A year of entries and payments is added up, and let go, away from the window's thread.
    auto group
        = [entries = std::move(entries), payments = std::move(payments), anyDoctor = self.m_strings->anyDoctor()] {
              return groupDoctorStats(entries, payments, anyDoctor);
          };
    report.rows = co_await offThread(std::move(group));
    // Added up from the rows and not from the entries, so the total always matches the table: rows
    // of 4, 3 and 0 give 7.
    for (const DoctorStatsRow& row : report.rows)
        report.seen += row.seen;
    report.currency = pricing.currency;
    co_return report;
}

// Has a second round of reading: the procedures behind the payments can be asked for only once the
// payments have been sifted. So there are two trips to the worker, one to sift and one to compute,
// with that read between them.
QCoro::Task<TreatmentsReport> ReportLoader::loadTreatments(DateRange range) const
{
    const ReportLoader self = *this;
    auto completedRead = self.m_sources.completedTreatments(range.start, range.end);
    auto paymentsRead = self._paymentsFor(range.startKey(), range.endKey());
    auto pricingRead = self.m_sources.pricing();
    auto staffRead = self._loadStaffNames();
    auto outstandingRead = self.m_sources.outstandingTreatments();
    QList<models::Treatment> allCompleted = co_await std::move(completedRead);
    QList<models::Payment> payments = co_await std::move(paymentsRead);
    const models::PricingSettings pricing = co_await std::move(pricingRead);
    QMap<QString, QString> staffNames = co_await std::move(staffRead);
    QList<models::Treatment> allOutstanding = co_await std::move(outstandingRead);

    // A year's procedures and payments are sifted away from the window's thread.
    struct Sifted {
        QList<models::Treatment> completed;
        QList<models::Treatment> outstanding;
        QList<models::Payment> treatmentPayments;
    };
    // The lists are copied in, not moved, because they are still needed in this frame for the last
    // step. Qt lists share their data until one is changed, so the copies cost next to nothing.
    auto sift = [allCompleted, allOutstanding, payments, doctor = self.m_doctorId] {
        Sifted sifted;
        sifted.completed = models::treatmentsForDoctor(allCompleted, doctor);
        sifted.outstanding = models::treatmentsForDoctor(allOutstanding, doctor);
        for (const models::Payment& payment : payments) {
            if (payment.isTreatment())
                sifted.treatmentPayments.append(payment);
        }
        return sifted;
    };
    Sifted sifted = co_await offThread(std::move(sift));
    QList<models::Treatment> completed = std::move(sifted.completed);
    QList<models::Treatment> outstanding = std::move(sifted.outstanding);
    QList<models::Payment> treatmentPayments = std::move(sifted.treatmentPayments);
    // Both lists are used again by the final step, so they are moved into it only after this read
    // has returned.
    auto proceduresRead = self.m_sources.treatmentsForPayments(treatmentPayments, completed);
    QHash<TreatmentKey, models::Treatment> procedures = co_await std::move(proceduresRead);

    // A year's procedures and payments are grouped and added up, and let go, away from the window's thread.
    auto compute
        = [completed = std::move(completed), outstanding = std::move(outstanding),
              treatmentPayments = std::move(treatmentPayments), staffNames = std::move(staffNames),
              procedures = std::move(procedures), allCompleted = std::move(allCompleted),
              allOutstanding = std::move(allOutstanding), payments = std::move(payments), currency = pricing.currency,
              anyDoctor = self.m_strings->anyDoctor(), unknownProcedure = self.m_strings->unknownProcedure()] {
              const TreatmentsGrouping grouping
                  = groupTreatmentCollections(completed, outstanding, treatmentPayments, staffNames, anyDoctor);
              TreatmentsReport report;
              report.currency = currency;
              // Value of the work finished in the period, whether paid or not, whereas `collected`
              // is the treatment money received in it. A procedure with a net price of 500
              // finished now, with 200 paid so far in the period, adds 500 here and 200 there.
              for (const models::Treatment& t : completed)
                  report.completedValue += t.netPrice();
              report.collected = FinanceService::totalPayments(treatmentPayments);
              // The outstanding treatments were read without a date range, so this balance and the
              // `unpaid` count do not depend on the chosen period.
              for (const models::Treatment& t : outstanding)
                  report.outstandingBalance += t.outstanding();
              report.completed = int(completed.size());
              report.unpaid = int(outstanding.size());
              report.payments = int(treatmentPayments.size());
              report.doctors = grouping.doctors;
              report.collectors = grouping.collectors;
              report.procedures = groupProcedureCollections(completed, treatmentPayments, procedures, unknownProcedure);
              return report;
          };
    co_return co_await offThread(std::move(compute));
}

} // namespace services::reports
