#pragma once

#include "models/patient.h"
#include "models/visit.h"
#include "models/vital_signs.h"
#include "services/ai/ai_chat_message.h"
#include "services/ai/ai_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace services {

// The items of each visit that has structured items, by visit id. A visit without an entry adds no item lines.
using AiItemsByVisit = QHash<QString, QList<models::VisitItem>>;

// What the visit editor gathers for decision support on the visit being written.
struct AiVisitDraft {
    QStringList activeMedications;
    QStringList allergies;
    QStringList chronicConditions;
    QList<std::pair<QString, QString>> lines; // (label, text) of each written block, in order
    QString languageCode;
    QStringList labTests; // names of the tests ordered in this visit
    QString patientName;
    QString summaryText;
    std::optional<models::VitalSigns> vitals;
};

// The only client of the outside generative-language service. Turns a patient's record, or the visit being
// written, into a prompt, sends it with the clinic's key and answers the text, or fails with AiException.
// Stateless: every call reads the clinic's key when it sends and rebuilds its prompt.
//
// The key travels in a request header, never in the address, and never reaches a log line or a code. The
// address is a setting (OutsideServicesSettings::aiBase) and must be https, or plain http on this computer.
// A request body stays under kMaxRequestBytes: a record too long keeps its newest visits and says how many
// older ones were left out.
class AiService {
public:
    static constexpr qsizetype kMaxRequestBytes = 1024 * 1024;
    static constexpr qsizetype kMaxAnswerBytes = 2 * 1024 * 1024;
    static constexpr qsizetype kLoggedBodyChars = 2000;
    static constexpr std::chrono::milliseconds kTimeout{60000};
    static inline const QString kPlaceholderKey = QStringLiteral("YOUR_GEMINI_API_KEY");
    static inline const QString kGeneratePath =
        QStringLiteral("/v1beta/models/gemini-3.1-flash-lite:generateContent");

    static bool isConfigured();

    static QCoro::Task<QString> summarizePatient(AiItemsByVisit items, QString languageCode, models::Patient patient,
                                                 QList<models::Visit> visits);
    static QCoro::Task<QString> suggestForVisit(AiVisitDraft draft);
    static QCoro::Task<QString> chat(QList<AiChatMessage> history, AiItemsByVisit items, QString languageCode,
                                     models::Patient patient, QList<models::Visit> visits);

    // The steps, open to tests.
    static QString _promptLanguage(const QString& languageCode);
    // visitBudget: the most bytes (as JSON text) the visits may take; negative: no limit.
    static QString _buildRecord(const models::Patient& patient, const QList<models::Visit>& visits,
                                const AiItemsByVisit& items, qsizetype visitBudget = -1);
    static QString _vitalsText(const models::VitalSigns& vitals);
    static QString _summaryPrompt(const QString& languageCode, const QString& record);
    static QString _suggestionPrompt(const AiVisitDraft& draft);
    static QString _chatInstruction(const QString& languageCode, const QString& record);
    static QByteArray _singleTurnBody(const QString& prompt);
    static QByteArray _chatBody(const QString& instruction, const QList<AiChatMessage>& history);
    static QCoro::Task<QString> _post(QByteArray body);

    // The whole exchange's time-out (tests shorten it); zero restores kTimeout.
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    static QByteArray fittedBody(const std::function<QByteArray(const QString& record)>& bodyFor,
                                 const models::Patient& patient, const QList<models::Visit>& visits,
                                 const AiItemsByVisit& items);
};

} // namespace services
