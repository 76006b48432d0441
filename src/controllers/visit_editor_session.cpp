// Closing a session from the editor (its procedures and what the patient pays), printing the visit or one
// block, and what the editor hands to the assistant.

#include "controllers/visit_editor_controller.h"

#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "models/pricing_settings.h"
#include "services/ai/ai_service.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "services/pdf/pdf_service.h"
#include "services/share/share_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/note_style_service.h"
#include "services/visits/paper_service.h"

#include <QDebug>
#include <cmath>

namespace controllers {

namespace visit_session_detail {

// Anything that is neither cancelled nor completed counts as open, so a status added to the enum
// later would be offered for completion too.
bool stillOpen(const models::Treatment& t)
{
    return t.status != models::TreatmentStatus::cancelled && t.status != models::TreatmentStatus::completed;
}

} // namespace visit_session_detail

// Reads the patient's treatments once and keeps them in sessionTreatments, so the steps of a
// closing session share one list. Whoever changes treatments in storage has to reset or patch that
// memo, as _confirmSessionProcedures and _stampSessionVisit do, or the later steps work on old
// statuses.
QCoro::Task<QList<models::Treatment>> VisitEditorController::_saveTreatments()
{
    if (sessionTreatments) {
        // A copy: handed the member itself, the task's result would be moved out of it, and the memo read by
        // the next step (stamping, the collection) would be empty.
        QList<models::Treatment> memo = *sessionTreatments;
        co_return memo;
    }
    // The controller can be destroyed while a coroutine is suspended. After each wait, members may
    // be touched only once this pointer has been checked.
    QPointer<VisitEditorController> self(this);
    const services::TreatmentService treatments(_db());
    // Copied into the coroutine frame, so the id passed on stays alive even if the controller goes
    // during the read.
    const QString id = patientId;
    const QList<models::Treatment> read = co_await treatments.getTreatments(id);
    if (self)
        sessionTreatments = read;
    // The list is returned even when the controller is gone, so callers must check their own
    // pointer before using members.
    co_return read;
}

// A treatment belongs here if its id was recorded during the session or if it carries this visit's
// id. The test that visitId holds a value matters: two empty optionals compare equal, so without
// it an unsaved visit would claim every treatment that has no visit.
bool VisitEditorController::_belongsToThisSession(const models::Treatment& treatment) const
{
    return sessionTreatmentIds.contains(treatment.id) || (visitId && treatment.visitId == visitId);
}

// Offers to complete the session's open procedures before closing. False comes back only when the
// question is dismissed, and the caller should then stay in the editor. A failed read, a "no" and
// a failed completion all give true, the last one leaving its mark in m_completionFailed.
QCoro::Task<bool> VisitEditorController::_confirmSessionProcedures(
    VisitSaveOptions options, const l10n::AppStrings& strings)
{
    Q_UNUSED(strings);
    // Cleared on entry, so a failure from an earlier attempt does not carry over into this one.
    m_completionFailed = false;
    if (sessionTreatmentIds.isEmpty())
        co_return true;
    QPointer<VisitEditorController> self(this);
    QList<models::Treatment> open;
    try {
        const QList<models::Treatment> all = co_await _saveTreatments();
        for (const models::Treatment& t : all) {
            // Narrower than _belongsToThisSession: a treatment tied to the visit only by its visit
            // id is not asked about.
            if (sessionTreatmentIds.contains(t.id) && visit_session_detail::stillOpen(t))
                open << t;
        }
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] loading session procedures failed: ")
                + services::failureText(std::current_exception());
        co_return true;
    }
    if (!self || open.isEmpty())
        co_return true;
    // Three answers: empty stops the close, false closes with the procedures left open, true
    // completes them.
    const std::optional<bool> answer = options.askFinishProcedures(open);
    if (!answer)
        co_return false;
    if (!self || !*answer)
        co_return true;
    const std::optional<QString> name = co_await _currentDoctorName();
    if (!self)
        co_return true;
    // The loop below works only on locals, so once started it carries on through the list even if
    // the controller is destroyed midway.
    const std::optional<QString> doctor = doctorId;
    const std::optional<QString> visit = visitId;
    try {
        const services::TreatmentService treatments(_db());
        // Completed one at a time, and an exception ends the loop. With three procedures and a
        // failure on the second, the first stays completed and the third is not tried.
        for (const models::Treatment& t : open)
            co_await treatments.completeTreatment(t, doctor, name, visit);
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] completing session procedures failed: ")
                + services::failureText(std::current_exception());
        if (self)
            m_completionFailed = true;
    }
    // Dropped after a failure as well, because some procedures may already be completed. The next
    // _saveTreatments then reads fresh statuses, which _askEndOfSession needs since it counts
    // completed treatments only.
    if (self)
        sessionTreatments.reset();
    co_return true;
}

// With receptionCollectsOnly off, anyone may collect. With it on, there must be a signed-in user
// whom the treatment service allows; no user means no.
bool VisitEditorController::canCollect() const
{
    if (!ClinicFeatures::receptionCollectsOnly)
        return true;
    return currentUser && services::TreatmentService::mayCollectAtSessionEnd(*currentUser);
}

// Works out what this session still owes and asks how to settle it. An empty result means the
// session must not close; an outcome with no amount and neither flag set means there is nothing to
// settle and closing may go on. It has to run after _confirmSessionProcedures, so that procedures
// finished there are counted.
QCoro::Task<std::optional<SessionOutcome>> VisitEditorController::_askEndOfSession(
    VisitSaveOptions options, const l10n::AppStrings& strings)
{
    QPointer<VisitEditorController> self(this);
    QList<models::Treatment> unpaid;
    QString currency = QStringLiteral("IQD");
    try {
        // QCoro tasks start running when they are called, so both reads are under way before the
        // first is awaited.
        QCoro::Task<QList<models::Treatment>> reading = _saveTreatments();
        const services::PricingService pricing(_db());
        QCoro::Task<models::PricingSettings> pricingRead = pricing.getPricing();
        const QList<models::Treatment> all = co_await std::move(reading);
        const models::PricingSettings settings = co_await std::move(pricingRead);
        if (!self)
            co_return std::nullopt;
        for (const models::Treatment& t : all) {
            const double owed = t.outstanding();
            // Every comparison with NaN is false, so "owed > 0" alone would silently drop a
            // treatment whose balance cannot be computed. The extra test keeps it on the list.
            if (t.status == models::TreatmentStatus::completed && (owed > 0 || std::isnan(owed))
                && _belongsToThisSession(t))
                unpaid << t;
        }
        currency = settings.currency;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] session totals failed: ")
                + services::failureText(std::current_exception());
        // Emptying the list makes the check further down see nothing to ask about, so a failed
        // read does not keep the session from closing.
        unpaid.clear();
        currency = QStringLiteral("IQD");
    }
    if (!self)
        co_return std::nullopt;
    // This returns before the payment rule below, so requirePaymentBeforeClose holds back only
    // users who may collect.
    if (unpaid.isEmpty() || !canCollect())
        co_return SessionOutcome { 0, false, false };
    const std::optional<SessionOutcome> outcome = options.askEndOfSession(unpaid, currency);
    if (!outcome)
        co_return std::nullopt;
    if (!ClinicFeatures::requirePaymentBeforeClose)
        co_return outcome;
    // Two treatments owing 30 and 20 make 50 due. Collecting 40 leaves 10 and the close is
    // refused; collecting 40 and writing off the rest leaves 0 and it goes through.
    double due = 0.0;
    for (const models::Treatment& t : unpaid)
        due += t.outstanding();
    // The amount counts only when collect is set; a figure left in the outcome without it is
    // ignored.
    const double paid = outcome->collect ? outcome->amount : 0.0;
    const double left = outcome->writeOff ? 0.0 : due - paid;
    // A NaN remainder would pass "left > 0" as if paid, so it is refused explicitly. The notify
    // callback is optional, and the refusal stands without it.
    if (left > 0 || std::isnan(left)) {
        if (options.notify)
            options.notify(strings.cannotCloseUnpaid(), true);
        co_return std::nullopt;
    }
    co_return outcome;
}

// Records the payment or write-off chosen in _askEndOfSession. False means an exception stopped
// it; nothing to settle and a controller that has gone both count as true.
QCoro::Task<bool> VisitEditorController::_settleSession(SessionOutcome outcome, std::optional<QString> visit)
{
    if (!outcome.collect && !outcome.writeOff)
        co_return true;
    QPointer<VisitEditorController> self(this);
    try {
        const QList<models::Treatment> all = co_await _saveTreatments();
        if (!self)
            co_return true;
        QList<models::Treatment> open;
        for (const models::Treatment& t : all) {
            // Filtered again from the memo rather than passed in from the question, with the same
            // session test, so cancelled or unfinished procedures are never charged.
            if (t.status == models::TreatmentStatus::completed && !t.isSettled() && _belongsToThisSession(t))
                open << t;
        }
        if (open.isEmpty())
            co_return true;
        const services::PricingService pricing(_db());
        const models::PricingSettings settings = co_await pricing.getPricing();
        // The returned name is not used; the doctorName member is read further down, after this
        // wait.
        co_await _currentDoctorName();
        if (!self)
            co_return true;
        // The money is taken by whoever is signed in, not by the doctor the visit belongs to.
        const QString collectorId = currentUser ? currentUser->id : doctorId;
        // With nobody signed in, the visit's doctor stands in as collector, with an empty name if
        // none is known.
        const QString collectorName = currentUser ? currentUser->displayName : doctorName.value_or(QString());
        const std::optional<QString> doctor = doctorId;
        const std::optional<QString> name = doctorName;
        // A write-off without collection passes 0. For example, an amount of 25 with collect off
        // and writeOff on takes no money and leaves the whole balance to writeOffRemainder.
        const double amount = outcome.collect ? outcome.amount : 0.0;
        services::CollectSessionOptions collectOptions;
        collectOptions.visitId = visit;
        collectOptions.writeOffRemainder = outcome.writeOff;
        collectOptions.endOfSession = true;
        const services::TreatmentService treatments(_db());
        const QString currency = settings.currency;
        const QString id = patientId;
        const QString patient = patientName;
        co_await treatments.collectSession(
            collectorId, collectorName, currency, doctor, name, amount, id, patient, open, collectOptions);
        co_return true;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] session collection failed: ")
                + services::failureText(std::current_exception());
    }
    co_return false;
}

// Gives the visit's id to session treatments that were recorded before the visit had one.
// Treatments already tied to a visit keep it, so calling this again after a failure picks up only
// those still without one.
QCoro::Task<bool> VisitEditorController::_stampSessionVisit(QString visit)
{
    QPointer<VisitEditorController> self(this);
    try {
        // A plain save has no memo yet: the treatments are read for it.
        const QList<models::Treatment> all = co_await _saveTreatments();
        if (!self)
            co_return true;
        const services::TreatmentService treatments(_db());
        for (qsizetype i = 0; i < all.size(); ++i) {
            const models::Treatment& t = all.at(i);
            // value_or makes a missing visit id and an empty one count the same.
            if (!sessionTreatmentIds.contains(t.id) || !t.visitId.value_or(QString()).isEmpty())
                continue;
            models::Treatment stamped = t;
            stamped.visitId = visit;
            co_await treatments.updateTreatment(stamped);
            if (!self)
                co_return true;
            // The memo is patched only after the update returned, so a treatment whose write threw
            // stays unstamped there and is tried again next time. The index fits because the loop
            // runs over a copy of the memo in the same order; the checks cover a memo reset or
            // shortened during the wait.
            if (sessionTreatments && i < sessionTreatments->size())
                (*sessionTreatments)[i] = stamped;
        }
        co_return true;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] stamping session visit failed: ")
                + services::failureText(std::current_exception());
    }
    co_return false;
}

// Prints the visit with its items, treatments and vitals. The strings object is held by reference
// here and by pointer in the PDF options, so the caller must keep it alive until the task
// finishes. A patient who cannot be found gives true with nothing printed; false is kept for
// exceptions.
QCoro::Task<bool> VisitEditorController::_printVisit(models::Visit visit, const l10n::AppStrings& strings)
{
    QPointer<VisitEditorController> self(this);
    try {
        std::optional<models::Patient> who = patient;
        const cloud::Database db = _db();
        if (!who) {
            const services::PatientService patients(db);
            const QString id = patientId;
            who = co_await patients.getPatient(id);
        }
        if (!who || !self)
            co_return true;
        const services::VisitService visits = _visits();
        const QList<models::VisitItem> items = co_await visits.itemsFor(visit);
        const QString id = patientId;
        const QString visitKey = visit.id;
        const services::TreatmentService treatments(db);
        const services::PrintExtras extras = co_await treatments.printExtrasOn(id, visitKey);
        if (!self)
            co_return true;
        // Vitals come from the editor's current state, while the items are fetched for the visit
        // passed in.
        const std::optional<models::VitalSigns> shownVitals = vitals;
        const services::NoteStyleService& style = services::NoteStyleService::instance();
        services::PdfVisitSummaryOptions options;
        options.align = style.align();
        options.fontSize = style.fontSize();
        options.lineHeight = style.lineHeight();
        options.currency = extras.currency;
        options.toothChart = extras.chart;
        options.treatments = extras.treatments;
        options.strings = &strings;
        const models::Patient printed = *who;
        // Everything is captured by value, so laying out pages does not depend on the controller.
        // A lambda coroutine's captures live in the lambda and not in its frame, so the builder
        // must outlive the tasks it starts.
        const services::PdfLayoutBuilder builder
            = [printed, visit, items, shownVitals, options](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
            // A fresh copy for each call, so the builder can be run again with another page
            // format.
            services::PdfVisitSummaryOptions chosen = options;
            chosen.pageFormat = format;
            services::PdfService pdf;
            co_return co_await pdf.generateVisitSummaryPdf(printed, visit, items, shownVitals, chosen);
        };
        const QString job = strings.saveVisit() + QStringLiteral(" — ") + printed.fullName;
        services::ShareService share;
        co_await share.printPdf(builder, job);
        co_return true;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] print after save failed: ")
                + services::failureText(std::current_exception());
    }
    co_return false;
}

// Prints a single block as it stands in the editor. All members are read before the first wait,
// which is why no pointer guard is needed here.
QCoro::Task<PrintSectionResult> VisitEditorController::printSection(VisitBlock* block, QString title, QString ageLabel)
{
    if (!block)
        co_return PrintSectionResult::nothingToPrint;
    const QString text = block->text();
    std::optional<QByteArray> png;
    // A failed export is only logged; png stays empty and the saved drawing, if there is one,
    // takes its place.
    if (block->canvas) {
        try {
            png = block->canvas->exportImage();
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] drawing export for print failed: ")
                    + services::failureText(std::current_exception());
        }
    }
    // The drawing now on the canvas wins over the saved one, so at most one of the two sources is
    // set.
    const std::optional<QString> address = png ? std::nullopt : block->savedDrawingUrl;
    if (text.trimmed().isEmpty() && !png && !address)
        co_return PrintSectionResult::nothingToPrint;
    services::PdfSectionInput input;
    input.ageLabel = ageLabel;
    input.align = block->effectiveAlign();
    input.drawingBytes = png;
    input.drawingUrl = address;
    input.form = block->paper.form;
    input.fontSize = block->effectiveFontSize();
    input.lineHeight = block->effectiveLineHeight();
    input.formValues = block->formValues;
    input.patientAge = patient ? patient->age() : std::nullopt;
    input.patientName = patientName;
    input.title = title;
    // Trimming only decides whether there is text; what gets printed keeps its own spacing.
    if (!text.trimmed().isEmpty())
        input.text = text;
    try {
        const services::PdfLayoutBuilder builder = [input](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
            services::PdfSectionInput chosen = input;
            chosen.pageFormat = format;
            services::PdfService pdf;
            co_return co_await pdf.generateSectionPdf(chosen);
        };
        const QString job = title + QStringLiteral(" — ") + patientName;
        services::ShareService share;
        co_await share.printPdf(builder, job);
        co_return PrintSectionResult::printed;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] section print failed: ")
                + services::failureText(std::current_exception());
    }
    co_return PrintSectionResult::failed;
}

// Gathers the written text for the assistant, with the summary apart from the other papers. Blocks
// holding only whitespace are left out.
VisitAiPayload VisitEditorController::aiPayload() const
{
    VisitAiPayload payload;
    const VisitBlock* summaryBlock = summary();
    payload.summary = summaryBlock ? summaryBlock->text().trimmed() : QString();
    for (const VisitBlock* block : writingBlocks()) {
        // The summary has its own field; without this skip it would be sent twice.
        if (block == summaryBlock)
            continue;
        const QString text = block->text().trimmed();
        if (!text.isEmpty())
            payload.lines << VisitAiLine { englishItemWord(block->paper.itemType), text };
    }
    // Lab orders and vitals count as content although the payload does not carry them, because
    // aiDraft adds them itself.
    payload.hasContent = !payload.summary.isEmpty() || !payload.lines.isEmpty() || !labOrders.isEmpty()
        || (vitals && !vitals->isEmpty());
    return payload;
}

// Builds the full draft: the text from aiPayload plus the patient's medical lists, lab tests and
// vitals. The text is taken before the first wait, so typing during the patient read does not
// alter it.
QCoro::Task<services::AiVisitDraft> VisitEditorController::aiDraft(QString languageCode)
{
    const VisitAiPayload payload = aiPayload();
    QPointer<VisitEditorController> self(this);
    std::optional<models::Patient> who;
    try {
        const services::PatientService patients(_db());
        const QString id = patientId;
        who = co_await patients.getPatient(id);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return services::AiVisitDraft {};
    // The stored record is preferred; the copy held by the editor serves when the read failed or
    // found nobody.
    if (!who)
        who = patient;
    services::AiVisitDraft draft;
    if (who) {
        draft.activeMedications = who->activeMedications;
        draft.allergies = who->allergies;
        draft.chronicConditions = who->chronicConditions;
    }
    for (const VisitAiLine& line : payload.lines)
        draft.lines.append({ line.label, line.text });
    draft.languageCode = languageCode;
    for (const VisitLabOrder& order : labOrders)
        draft.labTests << order.name;
    draft.patientName = patientName;
    draft.summaryText = payload.summary;
    draft.vitals = vitals;
    co_return draft;
}

// Exceptions from the service are not caught here, so the caller has to handle them.
QCoro::Task<QString> VisitEditorController::runAiSuggestion(QString languageCode)
{
    const services::AiVisitDraft draft = co_await aiDraft(languageCode);
    co_return co_await services::AiService::suggestForVisit(draft);
}

} // namespace controllers
