#include "widgets/visit_editor/visit_editor_links.h"

#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "widgets/ai/ai_result_dialog.h"

#include <QPointer>

namespace widgets {

namespace visit_editor_links_detail {

// A free coroutine with its own copies: the dialog's task function may go while the request runs.
QCoro::Task<QString> suggestionsFor(QPointer<controllers::VisitEditorController> tab, QString language)
{
    // A tab closed meanwhile has nothing left to ask about.
    if (!tab)
        throw services::AiException(QStringLiteral("NO_DATA"));
    QCoro::Task<QString> asking = tab->runAiSuggestion(language);
    co_return co_await std::move(asking);
}

} // namespace visit_editor_links_detail

QCoro::Task<void> orderVisitLabTest(
    QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* editor)
{
    if (!editor)
        co_return;
    QPointer<controllers::VisitEditorController> tab(editor);
    const QList<models::AppUser> labs = editor->labUsers;
    const QString text = editor->labOrderText();
    const std::optional<QString> labId = editor->labOrderLabId();
    const std::optional<LabOrderResult> answer = OrderLabTestDialog::ask(parent, strings, labs, text, labId);
    // The tab may have been closed while the dialog was open.
    if (tab)
        applyLabOrderAnswer(*tab, answer);
}

void applyLabOrderAnswer(controllers::VisitEditorController& editor, const std::optional<LabOrderResult>& answer)
{
    if (!answer)
        return;
    if (answer->cancel || answer->text.trimmed().isEmpty()) {
        editor.clearLabOrder();
        return;
    }
    editor.setLabOrder(answer->labId, answer->labName, answer->text);
}

bool showVisitAiSuggestions(
    QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* editor)
{
    if (!editor || !editor->aiPayload().hasContent)
        return false;
    QPointer<controllers::VisitEditorController> tab(editor);
    const QString language = strings.localeCode();
    AiResultDialog::open(parent, strings, strings.aiSuggestionTitle(), QStringLiteral("lightbulb"),
        [tab, language] { return visit_editor_links_detail::suggestionsFor(tab, language); });
    return true;
}

} // namespace widgets
