#pragma once
// Where the patient record hands over to screens that live with other parts of the program: the visit
// workspace, the money sheets, the AI assistant, the lab's result upload and the follow-up date picker.
// Each has a plain stand-in until its owner registers the real one (setRecordHooks), so the record works
// on its own.

#include "models/app_user.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "models/visit.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace l10n {
class AppStrings;
}

class QWidget;
namespace l10n {
class AppStrings;
}

namespace screens {

// What the visit workspace answers when it closes.
enum class VisitNoteResult { closed, saved, sessionCompleted };

// What the workspace is opened with: a new visit (no visit id), or an existing one with its items.
struct VisitWorkspaceRequest {
    QString patientId;
    QString patientName;
    QString doctorId;
    std::optional<QString> queueEntryId;
    std::optional<QString> visitId;
    std::optional<models::VitalSigns> vitalSigns;
    QList<models::VisitItem> items;
};

// What the end-of-session flow needs to close one visit.
struct EndOfSessionRequest {
    bool mayCollect = false;
    QString collectorId;
    QString collectorName;
    QString doctorId;
    QString doctorName;
    QString patientId;
    QString patientName;
    const l10n::AppStrings* strings = nullptr; // the interface language's, process-wide
};

// What the money sheets need.
struct PatientMoneyRequest {
    bool isDoctor = false;
    QString userId;
    QString userName;
    models::Patient patient;
    std::optional<QString> doctorId;
    const l10n::AppStrings* strings = nullptr; // the interface language's, process-wide
};

namespace record {
class VisitItemsCache;
}

// What the AI summary and chat get from the record: its patient, the visits it has loaded (newest first) and
// its cache of their items, read once per visit.
struct AiRecordRequest {
    models::Patient patient;
    QList<models::Visit> visits;
    record::VisitItemsCache* items = nullptr;
    const l10n::AppStrings* strings = nullptr; // the interface language's, process-wide
};

struct RecordHooks {
    std::function<QCoro::Task<VisitNoteResult>(QWidget* parent, VisitWorkspaceRequest request)> openWorkspace;
    // Answers whether the session may close.
    std::function<QCoro::Task<bool>(QWidget* parent, EndOfSessionRequest request)> endOfSession;
    std::function<QCoro::Task<void>(QWidget* parent, PatientMoneyRequest request)> collectSheet;
    std::function<QCoro::Task<void>(QWidget* parent, PatientMoneyRequest request)> statementSheet;
    // The AI summary and chat of one patient.
    std::function<void(QWidget* parent, AiRecordRequest request)> aiSummary;
    std::function<void(QWidget* parent, AiRecordRequest request)> aiChat;
    // The lab's result dialog for one test; answers whether a result was saved.
    std::function<QCoro::Task<bool>(QWidget* parent, const l10n::AppStrings& strings, models::LabTest test)>
        uploadLabResult;
    // The follow-up date picker: answers the chosen day or none.
    std::function<QCoro::Task<std::optional<QDate>>(QWidget* parent, const l10n::AppStrings& strings, QString title,
                                                    std::optional<QDate> initial)>
        pickFollowUpDate;
};

// The hooks in use in this window: the registered ones, with the stand-ins where none was registered.
const RecordHooks& recordHooks();
// Registers the hooks that are set; the others keep what they had.
void setRecordHooks(const RecordHooks& hooks);
// Back to the stand-ins (tests).
void resetRecordHooks();

} // namespace screens
