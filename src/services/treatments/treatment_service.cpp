/*
 * Stores a patient's procedures and keeps the derived account document and installment plan in
 * line with them. Adding, updating and plainly removing a procedure all end in refreshAccount,
 * which recounts the account inside a transaction and then passes the balance on to the plan. A
 * procedure that turns out to carry money is not simply removed: deletion either refuses or goes
 * through the payment revision. The remaining methods read procedures for one visit, for the whole
 * clinic, for a batch of payments or for printing. They share no state beyond the database handle,
 * which is why several coroutines copy the service before they suspend.
 */
#include "services/treatments/treatment_service.h"

#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/set_options.h"
#include "services/document_ids.h"
#include "services/money/pricing_service.h"
#include "services/off_thread.h"
#include "services/read_off_thread.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"
#include "services/treatments/tooth_chart_service.h"
#include "utils/clock.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <vector>

using models::DentalAccount;
using models::InstallmentPlan;
using models::Treatment;
using models::TreatmentStatus;

namespace services {

namespace treatment_detail {

// The moment a procedure is sorted by: its completion if it has one, otherwise its planned time.
QDateTime treatmentTime(const Treatment& t)
{
    return t.completedAt ? *t.completedAt : t.plannedAt;
}

// Keeps the snapshot's order, so the ordering set on a query reaches the caller unchanged. The
// plain reads, the off-thread reads and the live stream all convert through here.
QList<Treatment> treatmentsOf(const cloud::QuerySnapshot& snapshot)
{
    QList<Treatment> list;
    list.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        list.append(Treatment::fromFirestore(doc.id(), doc.data()));
    return list;
}

// The two texts are joined as they are, so the caller's part has to end with its own separator.
void logFailure(const char* what, const std::exception& error)
{
    qDebug().noquote() << QString::fromUtf8(what) + QString::fromUtf8(error.what());
}

} // namespace treatment_detail

using treatment_detail::logFailure;

TreatmentService::TreatmentService(cloud::Database database) : m_database(std::move(database)) {}

// The last segment, treatments, is also the name the collectionGroup queries below use to reach
// the procedures of all patients; the two must change together.
cloud::CollectionRef TreatmentService::_treatments(const QString& patientId) const
{
    return m_database.collection(QStringLiteral("patients/") + patientId + QStringLiteral("/treatments"));
}

// The account has a fixed name under the patient, so each refresh overwrites the same document
// instead of adding another.
cloud::DocumentRef TreatmentService::_account(const QString& patientId) const
{
    return m_database.doc(QStringLiteral("patients/") + patientId + QStringLiteral("/care/account"));
}

cloud::DocumentRef TreatmentService::_plan(const QString& patientId) const
{
    return m_database.doc(QStringLiteral("patients/") + patientId + QStringLiteral("/care/installment"));
}

// Cancelled procedures are included; accountFrom and sortedOldestFirst leave them out themselves.
// The service is used only before the first suspension, so no copy of it is taken here.
QCoro::Task<QList<Treatment>> TreatmentService::getTreatments(QString patientId) const
{
    const cloud::Query query = _treatments(patientId).orderBy(QStringLiteral("plannedAt"), true);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return treatment_detail::treatmentsOf(snapshot);
}

cloud::LiveStream<cloud::ResultChanged> TreatmentService::treatmentChanges(const QString& patientId) const
{
    // getTreatments' own query: a first answer that is what that read gave is not told.
    return cloud::changeStream(_treatments(patientId).orderBy(QStringLiteral("plannedAt"), true));
}

QCoro::Task<QList<Treatment>> TreatmentService::getTreatmentsForVisit(QString patientId, QString visitId) const
{
    const cloud::Query query = _treatments(patientId).where(QStringLiteral("visitId"), cloud::Op::Eq, visitId);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    QList<Treatment> list = treatment_detail::treatmentsOf(snapshot);
    // The query only filters by visit, so the order is made here: latest planned first, with equal
    // times left as they were read.
    std::stable_sort(list.begin(), list.end(),
                     [](const Treatment& a, const Treatment& b) { return a.plannedAt > b.plannedAt; });
    co_return list;
}

// Forces the completed status whatever the caller set, but keeps a completion time that is already
// there, so a procedure entered for an earlier day stays on that day. The now argument takes the
// place of the clock when given.
Treatment TreatmentService::completedOnAdd(const Treatment& treatment, std::optional<QDateTime> now)
{
    Treatment done = treatment;
    done.status = TreatmentStatus::completed;
    if (!done.completedAt)
        done.completedAt = now ? *now : utils::Clock::now();
    return done;
}

// The id exists only once the document has been added, so it is filled into the returned copy
// afterwards. The refresh must follow the add, or the new procedure would be missing from the
// account.
QCoro::Task<Treatment> TreatmentService::addTreatment(Treatment treatment) const
{
    const TreatmentService self = *this;
    Treatment stored = completedOnAdd(treatment);
    const cloud::DocumentRef ref = co_await self._treatments(stored.patientId).add(stored.toMap());
    stored.id = ref.id();
    co_await self.refreshAccount(stored.patientId, stored.currency);
    co_return stored;
}

// Writes the caller's whole copy, paid amount included, so that copy should be current. Without a
// currency the account keeps the one it has.
QCoro::Task<DentalAccount> TreatmentService::updateTreatment(Treatment treatment, std::optional<QString> currency) const
{
    const TreatmentService self = *this;
    // The id becomes the last part of a document path, so one that is not a single segment is
    // refused before anything is written.
    if (!isSingleSegmentId(treatment.id))
        throw std::invalid_argument("treatment id");
    const cloud::DocumentRef ref = self._treatments(treatment.patientId).doc(treatment.id);
    co_await ref.update(treatment.toMap());
    co_return co_await self.refreshAccount(treatment.patientId, currency);
}

// Doctor and visit are replaced only when given; an absent argument leaves what the procedure
// already has. A procedure marked completed but lacking a time is stamped now.
QCoro::Task<void> TreatmentService::completeTreatment(Treatment treatment, std::optional<QString> doctorId,
                                                      std::optional<QString> doctorName,
                                                      std::optional<QString> visitId) const
{
    Treatment done = treatment;
    // A second completion (the session closed again) must not move the procedure to another day.
    if (!(treatment.status == TreatmentStatus::completed && treatment.completedAt))
        done.completedAt = utils::Clock::now();
    done.status = TreatmentStatus::completed;
    if (visitId)
        done.visitId = visitId;
    if (doctorName)
        done.doctorName = doctorName;
    if (doctorId)
        done.doctorId = doctorId;
    co_await updateTreatment(done);
}

// An empty list means that nothing stands in the way. Both reasons can apply at once, and
// deleteTreatment then joins them into a message of two lines.
QStringList TreatmentService::removalBlockers(const Treatment& treatment, const l10n::AppStrings& strings)
{
    QStringList reasons;
    if (treatment.paidAmount > 0)
        reasons.append(strings.cannotRemoveProcedurePaid());
    if (treatment.discount > 0)
        reasons.append(strings.cannotRemoveProcedureWrittenOff());
    return reasons;
}

// Works in two ways. With treatment and strings given, a procedure that carries money is refused
// with the reasons as the message; without them, the same procedure is removed together with its
// payments. The caller's copy is tested first, and the stored one decides inside the transaction.
QCoro::Task<void> TreatmentService::deleteTreatment(QString patientId, QString treatmentId,
                                                    std::optional<Treatment> treatment,
                                                    const l10n::AppStrings* strings) const
{
    const TreatmentService self = *this;
    if (!isSingleSegmentId(treatmentId))
        throw std::invalid_argument("treatment id");
    const SignedInStaff staff(self.m_database);
    co_await staff.requireClinicStaff(QStringLiteral("Only the clinic's staff remove procedures."));
    if (treatment && strings) {
        const QStringList reasons = removalBlockers(*treatment, *strings);
        if (!reasons.isEmpty())
            throw StateError(reasons.join(QLatin1Char('\n')));
    }
    // The removal re-reads the procedure: one that carries money (paid meanwhile, or a caller that made no
    // check) is removed through the revision, which takes its payments back with it.
    const cloud::DocumentRef ref = self._treatments(patientId).doc(treatmentId);
    // A returned procedure means that it was paid and has been left untouched. An empty result
    // covers both a removal and a document that was already gone, and both go on to the account
    // refresh.
    const std::function<QCoro::Task<std::optional<Treatment>>(cloud::Transaction&)> body =
        [ref, patientId](cloud::Transaction& t) -> QCoro::Task<std::optional<Treatment>> {
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        if (!doc.exists())
            co_return std::nullopt;
        Treatment stored = Treatment::fromFirestore(doc.id(), doc.data());
        // The revision finds the document through this field, so it is set to the patient whose
        // path was just read.
        stored.patientId = patientId;
        if (stored.paidAmount > tolerance)
            co_return stored;
        t.remove(ref);
        co_return std::nullopt;
    };
    const std::optional<Treatment> paid = co_await self.m_database.runTransaction(body);
    if (paid) {
        // The caller's copy passed the check but the stored one has been paid since, so the
        // reasons are worked out again from the stored values.
        if (treatment && strings)
            throw StateError(removalBlockers(*paid, *strings).join(QLatin1Char('\n')));
        co_await self.deleteTreatmentAndResetPayments(*paid, paid->currency);
        // The revision has already rewritten and refreshed the account, so the refresh below is
        // not needed.
        co_return;
    }
    co_await self.refreshAccount(patientId);
}

// A pure calculation, so the revision can also use it on procedures it has not yet written.
// Completed at 100 with 60 paid, planned at 50 and cancelled at 30 give a plan total of 150, a
// completed total of 100 and 60 paid. Anything paid on a cancelled procedure is left out as well,
// and a blank currency becomes IQD.
DentalAccount TreatmentService::accountFrom(const QList<Treatment>& treatments, const QString& currency)
{
    DentalAccount account;
    account.currency = currency.trimmed().isEmpty() ? QStringLiteral("IQD") : currency;
    for (const Treatment& t : treatments) {
        if (t.status == TreatmentStatus::cancelled)
            continue;
        const double net = t.netPrice();
        account.planTotal += net;
        if (t.status == TreatmentStatus::completed)
            account.completedTotal += net;
        account.paid += t.paidAmount;
    }
    return account;
}

// Works on a copy without the cancelled procedures. One planned on day 1 but completed on day 5
// comes after one that is still planned for day 3.
QList<Treatment> TreatmentService::sortedOldestFirst(const QList<Treatment>& treatments)
{
    QList<Treatment> list;
    for (const Treatment& t : treatments) {
        if (t.status != TreatmentStatus::cancelled)
            list.append(t);
    }
    // Equal times keep the caller's order, then the id decides, so two desks split alike.
    std::stable_sort(list.begin(), list.end(), [](const Treatment& a, const Treatment& b) {
        const QDateTime ta = treatment_detail::treatmentTime(a);
        const QDateTime tb = treatment_detail::treatmentTime(b);
        if (ta != tb)
            return ta < tb;
        return a.id < b.id;
    });
    return list;
}

// A failed read gives a default account instead of an error, so a caller can't tell the two apart
// from the result.
QCoro::Task<DentalAccount> TreatmentService::getAccount(QString patientId) const
{
    const cloud::DocumentRef ref = _account(patientId);
    try {
        const cloud::DocumentSnapshot doc = co_await ref.get();
        co_return DentalAccount::fromDoc(doc);
    } catch (const std::exception&) {
        co_return DentalAccount();
    }
}

// Returns the account exactly as it was written. Callers that change a procedure must have stored
// the change before calling, since the list is read from the database and not passed in.
QCoro::Task<DentalAccount> TreatmentService::refreshAccount(QString patientId, std::optional<QString> currency) const
{
    const TreatmentService self = *this;
    const cloud::DocumentRef ref = self._account(patientId);
    // The account is read first and the procedures queried after it, inside one transaction: a refresh
    // that started before another desk's change then either sees that change or fails its commit against
    // that desk's own refresh and runs again, so the last account written is never an older list's.
    const std::function<QCoro::Task<DentalAccount>(cloud::Transaction&)> body =
        [self, ref, patientId, currency](cloud::Transaction& t) -> QCoro::Task<DentalAccount> {
        const cloud::DocumentSnapshot stored = co_await t.get(ref);
        // This list is not read through the transaction; the account document read above is what
        // makes a competing refresh show up as a conflict.
        const QList<Treatment> treatments = co_await self.getTreatments(patientId);
        // A currency given by the caller wins unless it is blank; next comes the one already
        // stored, and accountFrom supplies the default if that is blank too.
        const QString code = currency && !currency->trimmed().isEmpty() ? *currency : DentalAccount::fromDoc(stored).currency;
        const DentalAccount account = accountFrom(treatments, code);
        // Merging leaves alone any stored fields that the account's map doesn't contain.
        t.set(ref, account.toMap(), cloud::SetOptions::merge());
        co_return account;
    };
    const DentalAccount account = co_await self.m_database.runTransaction(body);
    // The account is committed by now and doesn't depend on the plan, so a failure here is logged
    // and the account is still returned.
    try {
        co_await self._syncPlanBalance(patientId, account.balance());
    } catch (const std::exception& error) {
        logFailure("[TreatmentService] plan balance refresh failed: ", error);
    }
    co_return account;
}

// Carries the new balance to the installment plan if there is one that is not closed and has at
// least one month; otherwise it ends without writing.
QCoro::Task<void> TreatmentService::_syncPlanBalance(QString patientId, double balance) const
{
    const cloud::DocumentRef ref = _plan(patientId);
    const cloud::Database database = m_database;
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body = [ref,
                                                                        balance](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        if (!doc.exists())
            co_return;
        const InstallmentPlan plan = InstallmentPlan::fromDoc(doc);
        if (plan.closedAt || plan.months <= 0)
            co_return;
        if (std::abs(plan.lastBalance - balance) < tolerance)
            co_return; // nothing changes: no write, no conflict with the desks
        // Without merge options this replaces the whole document, so it has to be built from the
        // plan read in this same transaction.
        t.set(ref, plan.copyWith(balance, {}).toMap());
    };
    co_await database.runTransaction(body);
}

// Relies on the unpaid flag stored with each procedure rather than comparing price and paid amount
// here, so whatever writes a procedure must keep that flag right.
QCoro::Task<QList<Treatment>> TreatmentService::getOutstandingTreatments() const
{
    const cloud::Query query = m_database.collectionGroup(QStringLiteral("treatments"))
                                   .where(QStringLiteral("status"), cloud::Op::Eq, QStringLiteral("completed"))
                                   .where(QStringLiteral("unpaid"), cloud::Op::Eq, true)
                                   .orderBy(QStringLiteral("completedAt"), true);
    // Every unpaid procedure of the clinic.
    co_return co_await readOffThread(query, &treatment_detail::treatmentsOf);
}

QCoro::Task<QList<Treatment>> TreatmentService::_readCompletedTreatmentsForRange(QDateTime start, QDateTime end) const
{
    // The times of day are dropped: for 3 May 15:00 to 4 May 09:00 the range starts at 3 May 00:00
    // and ends 24 hours after 4 May 00:00, with the end itself excluded. Both dates are taken in
    // local time.
    const QDateTime from(start.toLocalTime().date(), QTime(0, 0));
    const QDateTime to = QDateTime(end.toLocalTime().date(), QTime(0, 0)).addSecs(86400);
    const cloud::Query query =
        m_database.collectionGroup(QStringLiteral("treatments"))
            .where(QStringLiteral("status"), cloud::Op::Eq, QStringLiteral("completed"))
            .where(QStringLiteral("completedAt"), cloud::Op::Ge, cloud::Timestamp::fromDateTime(from))
            .where(QStringLiteral("completedAt"), cloud::Op::Lt, cloud::Timestamp::fromDateTime(to))
            .orderBy(QStringLiteral("completedAt"), true);
    // A year's procedures.
    co_return co_await readOffThread(query, &treatment_detail::treatmentsOf);
}

// A failed query is logged and gives an empty list, which looks the same to the caller as a range
// without procedures.
QCoro::Task<QList<Treatment>> TreatmentService::getCompletedTreatmentsForRange(QDateTime start, QDateTime end) const
{
    const TreatmentService self = *this;
    try {
        co_return co_await self._readCompletedTreatmentsForRange(start, end);
    } catch (const std::exception& error) {
        logFailure("[TreatmentService] completed range query failed: ", error);
        co_return QList<Treatment>();
    }
}

// Each update delivers the complete list again, not just the changes. The bounds are used to the
// exact moment, from included and to excluded, with no widening to whole days as in the range read
// above.
cloud::LiveStream<QList<Treatment>> TreatmentService::watchClinicTreatments(std::optional<QDateTime> from,
                                                                           std::optional<QDateTime> to,
                                                                           bool unpaidOnly) const
{
    cloud::Query query = m_database.collectionGroup(QStringLiteral("treatments"))
                             .where(QStringLiteral("status"), cloud::Op::Eq, QStringLiteral("completed"));
    if (unpaidOnly)
        query = query.where(QStringLiteral("unpaid"), cloud::Op::Eq, true);
    if (from)
        query = query.where(QStringLiteral("completedAt"), cloud::Op::Ge, cloud::Timestamp::fromDateTime(*from));
    if (to)
        query = query.where(QStringLiteral("completedAt"), cloud::Op::Lt, cloud::Timestamp::fromDateTime(*to));
    // The limit applies after the ordering, so completion time decides which procedures are cut
    // off once there are more than clinicStreamLimit.
    query = query.orderBy(QStringLiteral("completedAt"), true).limit(clinicStreamLimit);
    return cloud::snapshotStream(query).map<QList<Treatment>>(
        [](const cloud::QuerySnapshot& snapshot) { return treatment_detail::treatmentsOf(snapshot); });
}

// Gives back the known procedures plus those that had to be read, keyed by patient and procedure
// together because procedures are stored under their patient. An id whose document is missing or
// can't be read has no entry, so callers must expect gaps.
QCoro::Task<QHash<TreatmentService::TreatmentKey, Treatment>> TreatmentService::getTreatmentsForPayments(
    QList<models::Payment> payments, QList<Treatment> known) const
{
    const TreatmentService self = *this;
    // A year of payments is matched with the procedures known away from the window's thread; what none of
    // them names is read here.
    struct Matched {
        QHash<TreatmentKey, Treatment> found;
        QList<TreatmentKey> wanted;
    };
    // Both lists are moved into the function object, so the work on the other thread owns its data
    // and touches nothing in this coroutine.
    auto match = [payments = std::move(payments), known = std::move(known)] {
        Matched m;
        for (const Treatment& t : known)
            m.found.insert({t.patientId, t.id}, t);
        QSet<TreatmentKey> asked; // the keys of wanted, looked up: a year of payments asks for thousands
        // Puts a procedure on the reading list at most once: three payments for the same unknown
        // procedure cause a single read. Blank ids are passed over quietly, malformed ones are
        // logged, and neither reaches a document path.
        auto ask = [&](const QString& patientId, const std::optional<QString>& id) {
            const QString treatmentId = id.value_or(QString()).trimmed();
            if (treatmentId.isEmpty())
                return;
            if (!isSingleSegmentId(patientId) || !isSingleSegmentId(treatmentId)) {
                qDebug().noquote() << QStringLiteral("[TreatmentService] skipped a stored id that is no document id: ")
                                          + patientId + QLatin1Char(' ') + treatmentId;
                return;
            }
            const TreatmentKey key{patientId, treatmentId};
            if (!m.found.contains(key) && !asked.contains(key)) {
                asked.insert(key);
                m.wanted.append(key);
            }
        };
        for (const models::Payment& p : payments) {
            const QString patientId = p.patientId.trimmed();
            if (!p.isTreatment() || patientId.isEmpty())
                continue;
            if (p.allocations.isEmpty()) {
                ask(patientId, p.treatmentId);
                continue;
            }
            for (const models::PaymentAllocation& a : p.allocations) {
                // An allocation that carries a name or a code already tells what was treated, so
                // it needs no read. A payment without allocations has only its id to go by.
                const bool named = !a.procedureName.value_or(QString()).trimmed().isEmpty()
                    || !a.procedureCode.value_or(QString()).trimmed().isEmpty();
                if (!named)
                    ask(patientId, a.treatmentId);
            }
        }
        return m;
    };
    Matched matched = co_await offThread(std::move(match));
    QHash<TreatmentKey, Treatment>& found = matched.found;
    const QList<TreatmentKey>& wanted = matched.wanted;
    // Every read starts before the first is awaited, so they run together.
    std::vector<QCoro::Task<cloud::DocumentSnapshot>> reads;
    for (const TreatmentKey& key : std::as_const(wanted))
        reads.push_back(self._treatments(key.first).doc(key.second).get());
    // reads was filled in the order of wanted, so the same position gives the key for each answer.
    // The try sits inside the loop so that one failed read costs one procedure and not the whole
    // result.
    for (size_t i = 0; i < reads.size(); ++i) {
        try {
            const cloud::DocumentSnapshot doc = co_await std::move(reads[i]);
            if (doc.exists())
                found.insert(wanted.at(qsizetype(i)), Treatment::fromFirestore(doc.id(), doc.data()));
        } catch (const std::exception& error) {
            logFailure("[TreatmentService] payment treatment lookup failed: ", error);
        }
    }
    co_return std::move(matched.found);
}

QCoro::Task<PrintExtras> TreatmentService::printExtras(QString patientId, QString visitId)
{
    // Without a running app there is no database to ask, so the caller gets empty extras instead
    // of an error.
    cloud::CloudApp* app = cloud::CloudApp::find();
    if (!app) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] printExtras failed: no clinic app");
        co_return PrintExtras();
    }
    // The temporary service lives until this full expression ends, which is after the awaited call
    // has finished.
    co_return co_await TreatmentService(app->database()).printExtrasOn(patientId, visitId);
}

// Returns empty extras at once when the edition is not dental and procedures are switched off. A
// failure in any of the reads also gives wholly empty extras, even if the others had succeeded.
QCoro::Task<PrintExtras> TreatmentService::printExtrasOn(QString patientId, QString visitId) const
{
    const TreatmentService self = *this;
    const bool dental = Vertical::isDental();
    if (!dental && !ClinicFeatures::proceduresEnabled)
        co_return PrintExtras();
    try {
        // The three reads run together; the chart is read in the dental edition only.
        std::optional<QCoro::Task<models::ToothChart>> chartRead;
        // The task starts running when it is created, so it is made only in the dental edition;
        // the optional stays empty otherwise and is tested again before the await.
        if (dental)
            chartRead.emplace(ToothChartService(self.m_database).getChart(patientId));
        QCoro::Task<QList<Treatment>> treatmentsRead = self.getTreatmentsForVisit(patientId, visitId);
        // The clinic's pricing currency, from billing's own service (only the currency is needed here).
        QCoro::Task<models::PricingSettings> pricingRead = PricingService(self.m_database).getPricing();
        PrintExtras extras;
        if (chartRead)
            extras.chart = co_await std::move(*chartRead);
        extras.treatments = co_await std::move(treatmentsRead);
        const models::PricingSettings pricing = co_await std::move(pricingRead);
        // A blank pricing currency leaves the one that PrintExtras starts with.
        if (!pricing.currency.trimmed().isEmpty())
            extras.currency = pricing.currency;
        co_return extras;
    } catch (const std::exception& error) {
        logFailure("[TreatmentService] printExtras failed: ", error);
        co_return PrintExtras();
    }
}

// Takes the id from a new document reference without storing anything, so a caller can know a
// payment's id before writing it.
QString TreatmentService::newPaymentId() const
{
    return m_database.collection(QStringLiteral("payments")).doc().id();
}

} // namespace services
