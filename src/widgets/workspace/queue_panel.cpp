/*
 * Builds a scrolling column of cards from two sources, the day's queue entries and the inputs of
 * the active tab, and refreshes it whenever either changes. The constructor makes the fixed
 * widgets, then listens to the stream; showQueue and setInputs store what they get and both end in
 * rebuild, which derives what is shown from m_entries, m_inputs and m_outOfReach. Those members
 * must therefore be set before rebuild runs. Presses on the next button and on rows leave through
 * m_actions, where openQueueEntry may be empty.
 */
#include "widgets/workspace/queue_panel.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/clock.h"
#include "widgets/drag_scroll.h"
#include "widgets/icon_provider.h"
#include "widgets/workspace/panel_row.h"
#include "widgets/workspace/queue_panel_lists.h"
#include "widgets/workspace/queue_rows_view.h"
#include "widgets/workspace/workspace_palette.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

namespace queue_panel_detail {

// A title of "Waiting" and a count of 3 give "Waiting · 3"; a zero is shown as well.
QString countTitle(const QString& title, qsizetype count)
{
    return title + QStringLiteral(" \u00B7 ") + QString::number(count);
}

// One patient in the room; the active tab's patient is set apart by a primary border.
QWidget* nowCard(const l10n::AppStrings& s, const models::QueueEntry& e, bool current)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("nowCard"));
    card->setProperty("current", current);
    card->setStyleSheet(QStringLiteral("QFrame#nowCard { background: %1; border: %2px solid %3; border-radius: 10px; }")
                            .arg(AppColors::cardBackground.name(), current ? QStringLiteral("2") : QStringLiteral("1"),
                                (current ? AppColors::primary : AppColors::divider).name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto* caption = new QLabel(s.wsWithYouNow(), card);
    caption->setProperty("textStyle", QStringLiteral("caption"));
    auto* name = new QLabel(e.patientName, card);
    name->setObjectName(QStringLiteral("nowName"));
    name->setStyleSheet(QStringLiteral("font-weight: 700;"));
    // The ignored width keeps a long name from widening the card and with it the panel; the name
    // wraps inside the width it is given.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setWordWrap(true); // a long name goes on a second line rather than being cut
    column->addWidget(caption);
    column->addWidget(name);
    if (e.startedAt) {
        // Whole minutes, cut down: 779 seconds since the start give 12. A start later than the
        // current time would give a negative count and is shown as 0. The figure is worked out
        // when the card is made, so it moves on with the next rebuild and not by itself.
        const qint64 minutes = std::max<qint64>(0, e.startedAt->secsTo(utils::Clock::now()) / 60);
        auto* since = new QLabel(QStringLiteral("#") + QString::number(e.position) + QStringLiteral(" \u00B7 ")
                + s.minuteCount(int(minutes)),
            card);
        since->setObjectName(QStringLiteral("nowSince"));
        since->setProperty("textStyle", QStringLiteral("caption"));
        column->addWidget(since);
    }
    return card;
}

QWidget* rowsWithEmpty(QueueRowsView* rows, QLabel* empty)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 0, 4, 6);
    column->setSpacing(0);
    rows->setParent(box);
    empty->setParent(box);
    empty->setProperty("textStyle", QStringLiteral("hint"));
    empty->setContentsMargins(8, 4, 8, 4);
    column->addWidget(rows);
    column->addWidget(empty);
    return box;
}

} // namespace queue_panel_detail

// The strings are held by reference and read on every rebuild, so they must outlive the panel.
QueuePanel::QueuePanel(const l10n::AppStrings& strings, QueueStream today, VisitPicker::Loader loadVisits,
    Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_actions(std::move(actions))
{
    using namespace queue_panel_detail;
    const l10n::AppStrings& s = m_strings;
    setObjectName(QStringLiteral("queuePanel"));
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(8, 8, 8, 8);
    m_column->setSpacing(8);

    // The picker's actions come from m_actions because the actions parameter has already been
    // moved from.
    m_picker = new VisitPicker(s, std::move(loadVisits), m_actions.picker);
    m_pickerCard = new WorkspacePalette(s.visitHistory(), QStringLiteral("history"), m_picker, true, content);
    m_next = new QPushButton(
        IconProvider::icon(QStringLiteral("person_add"), AppColors::onPrimary, 18), s.nextPatient(), content);
    m_next->setObjectName(QStringLiteral("queueNext"));
    // The lists are worked out again at the press, so the patient opened is the first by position
    // among the entries now held.
    connect(m_next, &QPushButton::clicked, this, [this] {
        const QueuePanelLists lists = QueuePanelLists::from(m_entries);
        if (!lists.waiting.isEmpty() && m_actions.openQueueEntry)
            m_actions.openQueueEntry(lists.waiting.first());
    });
    m_nowBox = new QWidget(content);
    m_nowColumn = new QVBoxLayout(m_nowBox);
    m_nowColumn->setContentsMargins(0, 0, 0, 0);
    m_nowColumn->setSpacing(6);

    m_waiting = new QueueRowsView(false, s);
    m_waitingEmpty = new QLabel(s.noPatients());
    m_waitingCard = new WorkspacePalette(
        s.wsWaiting(), QStringLiteral("groups"), rowsWithEmpty(m_waiting, m_waitingEmpty), true, content);
    m_seen = new QueueRowsView(true, s);
    m_seenEmpty = new QLabel(s.noPatients());
    m_waitingEmpty->setWordWrap(true); // the longer text of a cut
    m_seenEmpty->setWordWrap(true);
    m_seenCard = new WorkspacePalette(
        s.wsSeen(), QStringLiteral("check_circle"), rowsWithEmpty(m_seen, m_seenEmpty), true, content);
    for (QueueRowsView* rows : { m_waiting, m_seen }) {
        connect(rows, &QueueRowsView::entryChosen, this, [this](const models::QueueEntry& e) {
            if (m_actions.openQueueEntry)
                m_actions.openQueueEntry(e);
        });
    }
    m_todayRows = new QWidget;
    m_todayCard = new WorkspacePalette(s.today(), QStringLiteral("today"), m_todayRows, true, content);

    m_column->addWidget(m_pickerCard);
    m_column->addWidget(m_next);
    m_column->addWidget(m_nowBox);
    m_column->addWidget(m_waitingCard);
    m_column->addWidget(m_seenCard);
    m_column->addWidget(m_todayCard);
    m_column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Shows the empty state first, so the panel is complete before a list arrives, or when the
    // stream is not valid.
    rebuild();
    if (today.isValid()) {
        m_subscription = today.listen(
            [this](const QList<models::QueueEntry>& entries) {
                m_outOfReach = false;
                showQueue(entries);
            },
            // An error empties the lists until the next list comes; during a cut the lists say that this
            // computer's copy does not hold them, not that nobody waits.
            [this](const cloud::CloudError& error) {
                m_outOfReach = error.code() == QLatin1String("unavailable");
                showQueue({});
            });
    }
}

// Members are destroyed before QWidget deletes the child widgets, so the subscription is let go
// while the widgets its callbacks fill still exist.
QueuePanel::~QueuePanel() = default;

void QueuePanel::setInputs(const Inputs& inputs)
{
    m_inputs = inputs;
    // Without an active tab the picker keeps its last patient; rebuild hides its card instead.
    if (m_inputs.active)
        m_picker->setEditor(m_inputs.active->patientId, m_inputs.active->visitId);
    rebuild();
}

void QueuePanel::showQueue(const QList<models::QueueEntry>& entries)
{
    m_entries = entries;
    rebuild();
}

QString QueuePanel::todaySummary() const
{
    QStringList lines;
    // Reads the labels on the card rather than the entries, so the result is what the card shows,
    // for example "Seen: 4" and "Waiting: 3" on two lines.
    for (const PanelRow* row : m_todayRows->findChildren<PanelRow*>())
        lines << row->labelLabel()->text() + QStringLiteral(": ") + row->valueLabel()->text();
    return lines.join(QLatin1Char('\n'));
}

void QueuePanel::rebuild()
{
    using namespace queue_panel_detail;
    const QueuePanelLists lists = QueuePanelLists::from(m_entries);
    m_pickerCard->setVisible(m_inputs.active.has_value());
    m_next->setEnabled(!lists.waiting.isEmpty());

    // The old cards are deleted at once, which also takes them out of the layout; the list is
    // cleared right after so that nowCards hands out no dangling pointers.
    qDeleteAll(m_nowCards);
    m_nowCards.clear();
    const std::optional<QString> activePatient
        = m_inputs.active ? std::optional<QString>(m_inputs.active->patientId) : std::nullopt;
    for (const models::QueueEntry& e : lists.inRoom) {
        // An empty doctorId keeps the whole room. Otherwise, for doctor A, an unassigned patient
        // and one of A's get a card and one of B's does not. The waiting and seen lists below are
        // not filtered this way, so their counts cover all doctors.
        if (!m_inputs.doctorId.isEmpty() && !e.isUnassigned() && !e.belongsToDoctor(m_inputs.doctorId))
            continue;
        QWidget* card = nowCard(m_strings, e, activePatient && e.patientId == activePatient);
        m_nowColumn->addWidget(card);
        m_nowCards << card;
    }
    // Hidden when it has no cards, as an empty box would still cost the column's spacing.
    m_nowBox->setVisible(!m_nowCards.isEmpty());

    m_waitingCard->setTitle(countTitle(m_strings.wsWaiting(), lists.waiting.size()));
    m_waiting->setRows(lists.waiting, m_inputs.openPatientIds);
    m_waiting->setVisible(!lists.waiting.isEmpty());
    const QString none = m_outOfReach ? m_strings.notAvailableOffline() : m_strings.noPatients();
    m_waitingEmpty->setText(none);
    m_seenEmpty->setText(none);
    m_waitingEmpty->setVisible(lists.waiting.isEmpty());
    m_seenCard->setTitle(countTitle(m_strings.wsSeen(), lists.seen.size()));
    m_seen->setRows(lists.seen, m_inputs.openPatientIds);
    m_seen->setVisible(!lists.seen.isEmpty());
    m_seenEmpty->setVisible(lists.seen.isEmpty());

    const QList<std::pair<QString, QString>> today { { m_strings.wsSeen(), QString::number(lists.seen.size()) },
        { m_strings.wsWaiting(), QString::number(lists.waiting.size()) } };
    // The rows are refilled where they stand when that is possible. When it is not, a new column
    // becomes the card's content, and m_todayRows has to follow it because todaySummary and the
    // next refill use that pointer.
    if (!PanelRow::refillInPlace(m_todayRows, today)) {
        m_todayRows = PanelRow::column(today, QMargins(10, 2, 10, 8), 2);
        m_todayCard->setContent(m_todayRows);
    }

    if (m_inputs.plan && !m_plan && m_actions.makePlan) {
        m_plan = m_actions.makePlan(*m_inputs.plan);
        // The plan's chart is wider than the panel: it scrolls (and drags) inside its card instead of widening
        // the whole panel past its edge.
        auto* box = new QScrollArea;
        box->setObjectName(QStringLiteral("queuePlanScroll"));
        box->setFrameShape(QFrame::NoFrame);
        box->setWidgetResizable(true);
        box->setWidget(m_plan);
        enableDragScroll(box);
        m_planCard = new WorkspacePalette(m_strings.treatmentPlan(), QStringLiteral("format_list_numbered"), box,
            false, m_todayCard->parentWidget());
        m_planCard->setObjectName(QStringLiteral("queuePlanCard"));
        m_column->insertWidget(m_column->indexOf(m_todayCard) + 1, m_planCard);
    } else if (m_inputs.plan && m_plan) {
        m_plan->setInputs(*m_inputs.plan);
    }
    // Without a plan the card is hidden and not deleted, so m_plan stays in place and takes the
    // inputs of the next tab that has one.
    if (m_planCard)
        m_planCard->setVisible(m_inputs.plan.has_value());
}

} // namespace widgets
