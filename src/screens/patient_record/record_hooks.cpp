/*
 * Keeps one process-wide table of callables that open the visit workspace, the end-of-session
 * flow, the money sheets, the AI views, the lab upload and the follow-up picker. The table fills
 * itself with the real implementations on first use, so no setup call is needed. Callers read it
 * through a const reference, while replacements are merged in one by one and stay until they are
 * replaced again or the table is reset. The small coroutines in between adapt the record's request
 * structs to what each dialog or flow takes.
 */
#include "screens/patient_record/record_hooks.h"

#include "l10n/app_strings.h"
#include "screens/ai/ai_record_links.h"
#include "screens/queue/end_of_session_flow.h"
#include "screens/workspace/visit_workspace_app.h"
#include "services/default_clinic_database.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/lab/lab_test_upload_dialog.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/patient_statement_sheet.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

namespace screens {

namespace record_hooks_detail {

widgets::PatientSheetInput sheetInput(const PatientMoneyRequest& request)
{
    widgets::PatientSheetInput in;
    // Only a doctor's request lets the sheet edit amounts; both money sheets get this rule from
    // here.
    in.mayEditAmounts = request.isDoctor;
    in.userId = request.userId;
    in.userName = request.userName;
    in.patientId = request.patient.id;
    in.patientName = request.patient.fullName;
    in.patientPhone = request.patient.phone;
    in.patientAge = request.patient.age();
    in.doctorId = request.doctorId;
    return in;
}

// Closing a session from the record runs the same end-of-session flow as the desk.
QCoro::Task<bool> endOfSessionFlow(QWidget* parent, EndOfSessionRequest request)
{
    // The strings travel as a pointer and are dereferenced below, so a null one ends here with
    // false and no flow starts.
    if (!request.strings)
        co_return false;
    EndOfSessionInput input;
    input.mayCollect = request.mayCollect;
    input.userId = request.collectorId;
    input.userName = request.collectorName;
    input.doctorId = request.doctorId;
    input.doctorName = request.doctorName;
    input.patientId = request.patientId;
    input.patientName = request.patientName;
    // QPointer turns null if the parent widget is destroyed while the flow is suspended, where a
    // raw pointer would dangle.
    QCoro::Task<bool> flow =
        runEndOfSession(QPointer<QWidget>(parent), *request.strings, services::defaultClinicDatabase(), std::move(input));
    co_return co_await std::move(flow);
}

// The money sheets of the billing screens: the record and the desk open the same ones.
QCoro::Task<void> collectSheet(QWidget* parent, PatientMoneyRequest request)
{
    if (!request.strings)
        co_return;
    QCoro::Task<void> sheet = widgets::showPatientCollectSheet(parent, *request.strings, sheetInput(request));
    co_await std::move(sheet);
}

QCoro::Task<void> statementSheet(QWidget* parent, PatientMoneyRequest request)
{
    if (!request.strings)
        co_return;
    QCoro::Task<void> sheet = widgets::showPatientStatementSheet(parent, *request.strings, sheetInput(request));
    co_await std::move(sheet);
}

// The record gives no clinic: the result goes to the default database with the clinic's own image account.
QCoro::Task<bool> uploadLabResult(QWidget* parent, const l10n::AppStrings& strings, models::LabTest test)
{
    co_return widgets::LabTestUploadDialog::open(parent, strings, test, std::nullopt);
}

QCoro::Task<std::optional<QDate>> pickFollowUpDay(QWidget* parent, const l10n::AppStrings& strings, QString title,
                                                  std::optional<QDate> initial)
{
    // The picker answers a date with a time, and the record keeps only the day: 14 March 16:30
    // becomes 14 March. No pick stays nullopt.
    const std::optional<QDateTime> picked = co_await widgets::pickFollowUpDate(parent, strings, title, initial);
    if (!picked)
        co_return std::nullopt;
    co_return picked->date();
}

RecordHooks standIns()
{
    RecordHooks hooks;
    hooks.openWorkspace = openVisitWorkspace;
    hooks.endOfSession = endOfSessionFlow;
    hooks.collectSheet = collectSheet;
    hooks.statementSheet = statementSheet;
    hooks.aiSummary = openRecordAiSummary;
    hooks.aiChat = openRecordAiChat;
    hooks.uploadLabResult = uploadLabResult;
    hooks.pickFollowUpDate = pickFollowUpDay;
    return hooks;
}

RecordHooks& current()
{
    // Built on the first call and shared by every later one, so a change made through this
    // reference is seen by all readers.
    static RecordHooks hooks = standIns();
    return hooks;
}

} // namespace record_hooks_detail

const RecordHooks& recordHooks()
{
    return record_hooks_detail::current();
}

void setRecordHooks(const RecordHooks& hooks)
{
    RecordHooks& c = record_hooks_detail::current();
    // An empty hook leaves the present one in place, so a caller can replace just one. Two calls
    // therefore add up: setting aiChat, then collectSheet, leaves both replaced. Passing an empty
    // hook can't undo a replacement; resetRecordHooks does that.
    const auto take = [](auto& mine, const auto& given) {
        if (given)
            mine = given;
    };
    take(c.openWorkspace, hooks.openWorkspace);
    take(c.endOfSession, hooks.endOfSession);
    take(c.collectSheet, hooks.collectSheet);
    take(c.statementSheet, hooks.statementSheet);
    take(c.aiSummary, hooks.aiSummary);
    take(c.aiChat, hooks.aiChat);
    take(c.uploadLabResult, hooks.uploadLabResult);
    take(c.pickFollowUpDate, hooks.pickFollowUpDate);
}

void resetRecordHooks()
{
    // Assigns the whole table, so every earlier replacement is dropped at once.
    record_hooks_detail::current() = record_hooks_detail::standIns();
}

} // namespace screens
