/*
 * Turns a record's request into either a summary dialog or a chat page. The summary path gives the
 * dialog a job that gathers structured visit items through the record's cache before asking the
 * service; the chat path passes on just the patient and the strings.
 */
#include "screens/ai/ai_record_links.h"

#include "l10n/app_strings.h"
#include "screens/ai/ai_chat_screen.h"
#include "screens/patient_record/visit_timeline.h"
#include "services/ai/ai_service.h"
#include "widgets/ai/ai_result_dialog.h"

#include <QPointer>

namespace screens {

namespace ai_record_detail {

QCoro::Task<QString> summarizeRecord(models::Patient patient, QList<models::Visit> visits,
                                     QPointer<record::VisitItemsCache> cache, QString language)
{
    if (visits.isEmpty())
        throw services::AiException(QStringLiteral("NO_DATA"));
    services::AiItemsByVisit items;
    for (const models::Visit& visit : visits) {
        if (!visit.hasStructuredItems)
            continue;
        // The cache is held weakly and may go while an earlier visit's items are awaited, so it is
        // tested again for each visit that needs it.
        if (!cache)
            throw services::AiException(QStringLiteral("NO_DATA"));
        QCoro::Task<QList<models::VisitItem>> reading = cache->itemsOf(visit);
        QList<models::VisitItem> visitItems = co_await std::move(reading);
        items.insert(visit.id, visitItems);
    }
    QCoro::Task<QString> summary = services::AiService::summarizePatient(items, language, patient, visits);
    co_return co_await std::move(summary);
}

} // namespace ai_record_detail

void openRecordAiSummary(QWidget* parent, AiRecordRequest request)
{
    if (!request.strings)
        return;
    const l10n::AppStrings& strings = *request.strings;
    const QPointer<record::VisitItemsCache> cache(request.items);
    // The job captures its own copies of the patient, visits and language code, because the
    // request ends with this call.
    widgets::AiResultDialog::open(
        parent, strings, strings.aiSummaryTitle(), QStringLiteral("summarize"),
        [patient = request.patient, visits = request.visits, cache, language = strings.localeCode()] {
            return ai_record_detail::summarizeRecord(patient, visits, cache, language);
        });
}

void openRecordAiChat(QWidget* parent, AiRecordRequest request)
{
    if (!request.strings || !parent)
        return;
    AiChatScreen::openOver(parent, request.patient, *request.strings);
}

} // namespace screens
