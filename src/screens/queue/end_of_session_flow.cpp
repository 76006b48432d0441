/*
 * Runs the steps between pressing Complete and the visit being closed: read the treatments and the
 * currency, offer to complete the open ones, show what the completed ones owe, record a payment or
 * write-off, and check the remaining debt where the clinic demands it. runEndOfSession() is a
 * coroutine that may resume after its widget is gone, so the QPointer is tested again before a
 * dialog or message uses it. A false answer comes from a dismissed dialog or a remaining debt;
 * failed reads are logged and let the visit go on.
 */
#include "screens/queue/end_of_session_flow.h"

#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "screens/queue/end_of_session_dialog.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"
#include "widgets/message_bar.h"
#include "widgets/treatments/finish_procedures_dialog.h"

#include <QDebug>

namespace screens {

using models::Treatment;
using models::TreatmentStatus;

namespace {

void logEndSession(const QString& what, const std::exception& error)
{
    qDebug().noquote() << QStringLiteral("[endSession] ") + what + QStringLiteral(": ") + QString::fromUtf8(error.what());
}

// Only finished work is charged. A completed treatment owing 40, a completed one owing 0 and one
// in progress owing 60 leave just the first.
QList<Treatment> endSessionOwedTreatments(const QList<Treatment>& treatments)
{
    QList<Treatment> owed;
    for (const Treatment& t : treatments) {
        if (t.status == TreatmentStatus::completed && t.outstanding() > 0)
            owed.append(t);
    }
    return owed;
}

} // namespace

std::optional<EndOfSessionInput> EndOfSessionInput::forQueueEntry(const models::QueueEntry& entry,
                                                                  const models::AppUser& user)
{
    if (!entry.patientId || entry.patientId->isEmpty())
        return std::nullopt;
    EndOfSessionInput input;
    input.mayCollect = endOfSessionMayCollect(user);
    input.userId = user.id;
    input.userName = user.displayName;
    // A value of blanks counts as missing, but a value that is used is returned untrimmed.
    const auto orUser = [](const std::optional<QString>& value, const QString& fallback) {
        return value && !value->trimmed().isEmpty() ? *value : fallback;
    };
    input.doctorId = orUser(entry.doctorId, user.id);
    input.doctorName = orUser(entry.doctorName, user.displayName);
    input.patientId = *entry.patientId;
    input.patientName = entry.patientName;
    return input;
}

bool endOfSessionMayCollect(const models::AppUser& user)
{
    return services::TreatmentService::mayCollectAtSessionEnd(user);
}

QList<Treatment> unfinishedForSession(const QList<Treatment>& treatments)
{
    // Taken once, so the whole list is compared with the same day even when midnight passes during
    // the loop.
    const QDate today = utils::Clock::now().date();
    QList<Treatment> open;
    for (const Treatment& t : treatments) {
        if (t.status == TreatmentStatus::cancelled || t.status == TreatmentStatus::completed)
            continue;
        // The planned time is brought to local time before its date is taken: 22:30 UTC on the 4th
        // is already the 5th at UTC+3. A treatment in progress counts whatever day it was planned
        // for.
        if (t.status == TreatmentStatus::inProgress || t.plannedAt.toLocalTime().date() == today)
            open.append(t);
    }
    return open;
}

// The parameters are taken by value because the coroutine has to own them across the wait.
QCoro::Task<double> outstandingForSession(services::TreatmentService service, QString patientId,
                                          QSet<QString> treatmentIds)
{
    if (treatmentIds.isEmpty())
        co_return 0.0;
    double sum = 0;
    try {
        const QList<Treatment> treatments = co_await service.getTreatments(patientId);
        for (const Treatment& t : treatments) {
            // With ids A and B given, A owing 30, B cancelled and C owing 50, the sum is 30.
            if (treatmentIds.contains(t.id) && t.status != TreatmentStatus::cancelled)
                sum += t.outstanding();
        }
    } catch (const std::exception& error) {
        logEndSession(QStringLiteral("outstanding check failed"), error);
        co_return 0.0;
    }
    co_return sum;
}

QCoro::Task<bool> runEndOfSession(QPointer<QWidget> context, const l10n::AppStrings& strings,
                                  cloud::Database database, EndOfSessionInput input)
{
    if (!ClinicFeatures::hasProcedures())
        co_return true;
    const l10n::AppStrings* texts = &strings; // a process-wide catalogue: safe across the waits below
    const services::TreatmentService treatments(database);
    const services::PricingService pricing(database);

    QList<Treatment> list;
    QString currency;
    try {
        list = co_await treatments.getTreatments(input.patientId);
        currency = (co_await pricing.getPricing()).currency;
    } catch (const std::exception& error) {
        logEndSession(QStringLiteral("could not load the session"), error);
        co_return true;
    }

    const QList<Treatment> open = unfinishedForSession(list);
    if (!open.isEmpty()) {
        // With no window left to ask in, the visit is not held back.
        if (!context)
            co_return true;
        const std::optional<bool> allDone = widgets::showFinishProceduresDialog(context, *texts, open);
        // A dismissed question stops the completion of the visit. An answer of false does not: it
        // goes on and leaves the procedures open.
        if (!allDone)
            co_return false;
        if (*allDone) {
            try {
                for (const Treatment& t : open)
                    co_await treatments.completeTreatment(t, input.doctorId, input.doctorName, std::nullopt);
                // Read again because the summary takes treatments by their completed status, and
                // the copies in the earlier list still say open.
                list = co_await treatments.getTreatments(input.patientId);
            } catch (const std::exception& error) {
                logEndSession(QStringLiteral("completing procedures failed"), error);
            }
        }
    }

    const QList<Treatment> owed = endSessionOwedTreatments(list);
    // A user who may not collect skips the summary and the debt check below, and the visit goes
    // on.
    if (owed.isEmpty() || !context || !input.mayCollect)
        co_return true;

    const std::optional<SessionOutcome> outcome = showEndSessionDialog(context, *texts, currency, owed);
    if (!outcome)
        co_return false;

    // With neither a collection nor a write-off nothing is recorded and the debt stays as it is.
    if (outcome->collect || outcome->writeOff) {
        services::CollectSessionOptions options;
        options.writeOffRemainder = outcome->writeOff;
        options.paymentId = treatments.newPaymentId();
        options.endOfSession = true;
        // A write-off chosen together with "Save only" passes 0, so no money is reported as taken.
        const double collected = outcome->collect ? outcome->amount : 0.0;
        try {
            co_await treatments.collectSession(input.userId, input.userName, currency, input.doctorId,
                                               input.doctorName, collected, input.patientId, input.patientName, owed,
                                               options);
        } catch (const std::exception& error) {
            // The failure is shown but does not end the flow. Where payment is required before
            // closing, the check below reads the debt again and decides.
            logEndSession(QStringLiteral("collection failed"), error);
            if (context)
                widgets::MessageBar::showError(context, services::failureMessage(std::current_exception(), *texts));
        }
    }

    if (ClinicFeatures::requirePaymentBeforeClose && context) {
        // Limits the check to the treatments shown in the summary, so procedures left open do not
        // hold the visit. The amounts in owed date from before the payment, hence the new read.
        QSet<QString> ids;
        for (const Treatment& t : owed)
            ids.insert(t.id);
        const double left = co_await outstandingForSession(treatments, input.patientId, ids);
        // A thousandth of a unit left by rounding is not a debt that should hold the visit open.
        if (left > services::TreatmentService::tolerance) {
            if (context)
                widgets::MessageBar::showError(context, texts->cannotCloseUnpaid());
            co_return false;
        }
    }
    co_return true;
}

} // namespace screens
