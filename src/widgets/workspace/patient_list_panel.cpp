/*
 * Edits one list of the patient's record through the tab, with suggestions from the dictionary
 * under the entry. Adding and removing both take the tab's current list, change a copy and hand
 * the whole copy to write(), which lets one write run at a time through m_busy. The rows are drawn
 * from the tab's list and not from what was typed, on each queued change of the tab and before and
 * after a write. The additions and writes are coroutines, so after each wait they check that the
 * panel still exists before touching it.
 */
#include "widgets/workspace/patient_list_panel.h"

#include "branding/app_colors.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "services/patients/patient_service.h"
#include "services/visits/dictionary_service.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/workspace/posted_action.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

constexpr int kSuggestionsHeight = 220;

QString faintStyle()
{
    return QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb));
}

} // namespace

// The key serves both to read the list from the patient and to save it, so the two must stay the
// same name.
QString PatientListPanel::fieldFor(models::PaperContent content)
{
    switch (content) {
    case models::PaperContent::activeMedications:
        return QStringLiteral("activeMedications");
    case models::PaperContent::allergies:
        return QStringLiteral("allergies");
    case models::PaperContent::referral:
        return QStringLiteral("referral");
    default:
        return QStringLiteral("chronicConditions");
    }
}

// m_key is worked out from m_paper and not from the moved-from parameter; this needs m_paper to be
// declared before m_key, as members are initialised in that order.
PatientListPanel::PatientListPanel(
    controllers::VisitEditorController* tab, models::PaperType paper, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_paper(std::move(paper))
    , m_strings(strings)
    , m_key(fieldFor(m_paper.content))
{
    setObjectName(QStringLiteral("patientListPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_loading = new QLabel(strings.loading(), this);
    m_loading->setObjectName(QStringLiteral("patientListLoading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setStyleSheet(faintStyle());
    outer->addWidget(m_loading);

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);
    m_entry = new QLineEdit(m_body);
    m_entry->setObjectName(QStringLiteral("patientListEntry"));
    m_entry->setPlaceholderText(strings.addItem());
    m_entry->addAction(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18), QLineEdit::LeadingPosition);
    column->addWidget(m_entry);
    m_empty = new QLabel(strings.noData(), m_body);
    m_empty->setObjectName(QStringLiteral("patientListEmpty"));
    m_empty->setStyleSheet(faintStyle());
    column->addWidget(m_empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    outer->addWidget(m_body);

    // The learned lines of the paper, under the entry, aligned to its start edge.
    m_offered = new QStringListModel(this);
    m_completer = new QCompleter(m_offered, this);
    // Attached with setWidget and not as the line edit's own completer, so the popup opens when
    // offer() asks for it.
    m_completer->setWidget(m_entry);
    // Unfiltered, because offer() has already chosen the lines; the completer's own prefix match
    // would drop some of them.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(8);
    m_completer->popup()->setObjectName(QStringLiteral("patientListSuggestions"));
    m_completer->popup()->setMaximumHeight(kSuggestionsHeight);
    // textEdited comes from the user's typing only, so clearing the entry in add() doesn't bring
    // the suggestions back.
    connect(m_entry, &QLineEdit::textEdited, this, &PatientListPanel::offer);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
        [this](const QString& text) { add(text); });
    connect(m_entry, &QLineEdit::returnPressed, this, [this] {
        if (m_completer->popup()->isVisible())
            return; // the list's own Enter chooses its line
        add(m_entry->text());
    });

    if (tab)
        connect(tab, &controllers::VisitEditorController::changed, this, &PatientListPanel::schedule);
    rebuild();
}

// A tab that was destroyed also counts as loading, so the callers may use m_tab once this answers
// false.
bool PatientListPanel::isLoading() const
{
    return !m_tab || !m_tab->patient;
}

QStringList PatientListPanel::values() const
{
    if (isLoading())
        return {};
    return services::PatientService::recordList(*m_tab->patient, m_key);
}

QStringList PatientListPanel::suggestions() const
{
    return m_offered->stringList();
}

QList<QToolButton*> PatientListPanel::removeMarks() const
{
    return m_rows ? m_rows->findChildren<QToolButton*>(QStringLiteral("patientListRemove")) : QList<QToolButton*>();
}

// Blank text offers nothing and closes the popup. Lines already in the list are left out whatever
// their case: with "Aspirin" listed, "aspirin" is not offered.
void PatientListPanel::offer()
{
    const QString typed = m_entry->text().trimmed();
    QStringList offered;
    if (!typed.isEmpty()) {
        const QStringList current = values();
        for (const models::DictionaryEntry& entry : services::DictionaryService::instance().suggest(m_paper.id, typed)) {
            if (!current.contains(entry.text, Qt::CaseInsensitive))
                offered << entry.text;
        }
    }
    m_offered->setStringList(offered);
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString());
    // The rectangle is the entry's own, in its coordinates, so the popup opens below it and takes
    // its width.
    const QRect under(0, 0, m_entry->width(), m_entry->height());
    m_completer->complete(under);
}

void PatientListPanel::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Visibility and the enabled state are set on every call, the rows only when the list differs. A
// failed write leaves the list equal, so its second call just enables the marks again.
void PatientListPanel::rebuild()
{
    m_pending = false;
    const bool loading = isLoading();
    m_loading->setVisible(loading);
    m_body->setVisible(!loading);
    m_entry->setEnabled(!m_busy);
    // On the first build an empty list equals the empty m_shown; the test of m_rows below is what
    // still lets the rows be made.
    const QStringList current = values();
    // The tab notifies on every keystroke of the note: the rows are made again only when the list changed.
    if (m_rows && current == m_shown) {
        for (QToolButton* mark : removeMarks())
            mark->setEnabled(!m_busy);
        return;
    }
    m_shown = current;
    m_empty->setVisible(current.isEmpty());
    m_scroll->setVisible(!current.isEmpty());
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const QString& value : current) {
        auto* row = new QWidget(rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(2, 2, 2, 2);
        line->setSpacing(6);
        auto* dot = new QLabel(QStringLiteral("•"), row);
        dot->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::primary.name()));
        auto* text = new QLabel(value, row);
        text->setObjectName(QStringLiteral("patientListValue"));
        text->setWordWrap(true);
        // The text's own width is ignored, so a long value wraps in the space between dot and mark
        // instead of widening the row.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->setAlignment(Qt::AlignTop | Qt::AlignLeading); // beside its dot, also when it wraps
        auto* mark = new QToolButton(row);
        mark->setObjectName(QStringLiteral("patientListRemove"));
        mark->setAutoRaise(true);
        mark->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 14));
        mark->setFixedSize(22, 22);
        mark->setToolTip(m_strings.delete_());
        mark->setEnabled(!m_busy);
        // After the press: the write rebuilds the rows, this mark among them.
        QPointer<PatientListPanel> self(this);
        // m_busy is tested again here because the action runs after the click, when another write
        // may have begun.
        connect(mark, &QToolButton::clicked, this, postedAction(std::function<void()>([self, value] {
            if (self && !self->m_busy)
                self->remove(value);
        })));
        line->addWidget(dot, 0, Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        line->addWidget(mark, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    column->addStretch(1);
    m_scroll->setWidget(rows); // the old rows go with it
    m_rows = rows;
}

// The text is taken by value, so it lives in the coroutine's frame through the waits. The line is
// learned first and the list written second.
QCoro::Task<void> PatientListPanel::add(QString text)
{
    // Runs of spaces shrink to one and the ends are trimmed: "  penicillin   V " becomes
    // "penicillin V".
    const QString value = text.simplified();
    if (value.isEmpty() || m_busy)
        co_return;
    m_completer->popup()->hide();
    m_entry->clear();
    m_offered->setStringList({});
    // A value already listed stops here, before it is learned again; the entry is cleared all the
    // same.
    QStringList next = values();
    if (next.contains(value, Qt::CaseInsensitive))
        co_return;
    QPointer<PatientListPanel> self(this);
    try {
        const QString paperId = m_paper.id;
        co_await services::DictionaryService::instance().learnLine(paperId, value);
    } catch (const std::exception&) {
        // A line not learned is only a suggestion less; the list is written all the same.
    }
    if (!self)
        co_return;
    // The list is read afresh, since the tab may have changed it during the wait; writing the
    // earlier copy would undo that change.
    next = values();
    if (next.contains(value, Qt::CaseInsensitive))
        co_return;
    next << value;
    co_await write(next);
    if (self)
        m_entry->setFocus();
}

// The match is exact, unlike the case-blind test in add(), and identical copies go together.
QCoro::Task<void> PatientListPanel::remove(QString value)
{
    QStringList next = values();
    next.removeAll(value);
    co_await write(next);
}

// Replaces the whole list under the key. A call during another write returns without saving, so
// the caller's list is dropped.
QCoro::Task<void> PatientListPanel::write(QStringList list)
{
    if (!m_tab || m_busy)
        co_return;
    QPointer<PatientListPanel> self(this);
    QPointer<controllers::VisitEditorController> tab(m_tab);
    // Set before rebuild(), which reads it to disable the entry and the marks; after the wait it
    // is cleared before the second rebuild() for the same reason.
    m_busy = true;
    rebuild();
    // The key is copied into the frame, so the save doesn't depend on a member of a panel that may
    // be destroyed meanwhile.
    const QString key = m_key;
    const bool stored = co_await tab->savePatientList(key, list);
    if (!self)
        co_return;
    m_busy = false;
    rebuild();
    if (!stored)
        MessageBar::showError(this, m_strings.somethingWentWrong());
}

} // namespace widgets
