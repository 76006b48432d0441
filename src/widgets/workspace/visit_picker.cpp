/*
 * Fills a drop-down with Today and the patient's earlier visits, and turns a pick into a load or
 * into one of the screen's actions. setEditor names the patient and the visit shown, and load
 * fetches the visits as a coroutine. choose sends a picked value on to load or run. Each change of
 * state ends in rebuild, which makes the rows anew from the members, so the members are set before
 * it is called.
 */
#include "widgets/workspace/visit_picker.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "utils/clock.h"
#include "widgets/icon_provider.h"

#include <QComboBox>
#include <QDebug>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace widgets {

VisitPicker::VisitPicker(const l10n::AppStrings& strings, Loader load, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_load(std::move(load))
    , m_actions(std::move(actions))
    , m_field(new QComboBox(this))
    , m_reset(new QPushButton(
          IconProvider::icon(QStringLiteral("today"), AppColors::primary, 18), strings.resetToToday(), this))
{
    m_field->setObjectName(QStringLiteral("visitPickerField"));
    m_field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_field->setMinimumContentsLength(8);
    // activated comes from a user's pick and not from setCurrentIndex, so rebuild can move the
    // current row without opening a visit.
    connect(m_field, &QComboBox::activated, this, [this](int index) {
        if (!m_rebuilding && index >= 0)
            choose(m_field->itemData(index).toString());
    });
    m_reset->setObjectName(QStringLiteral("visitPickerReset"));
    m_reset->setProperty("variant", QStringLiteral("outlined"));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_actions.returnToToday)
            run(m_actions.returnToToday);
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(6);
    column->addWidget(m_field);
    column->addWidget(m_reset);
    // m_loading starts true, so before the first setEditor the field holds Today and the loading
    // row.
    rebuild();
}

void VisitPicker::setEditor(const QString& patientId, const std::optional<QString>& visitId)
{
    // The run count is still 0 before the first load, so the first call loads even when its
    // patient id equals the empty initial one.
    const bool otherPatient = patientId != m_patientId || m_loadRun == 0;
    m_patientId = patientId;
    m_visitId = visitId;
    if (otherPatient)
        load(false);
    else
        rebuild();
}

QCoro::Task<void> VisitPicker::load(bool all)
{
    // The widget can be deleted while the coroutine waits, so members are reached through this
    // pointer after the await.
    QPointer<VisitPicker> self(this);
    // Numbers the loads: if run 2 starts while run 1 waits, the answer of run 1 finds 1 != 2 and
    // is dropped.
    const int run = ++m_loadRun;
    const QString patientId = m_patientId;
    m_loading = true;
    rebuild();
    QList<models::Visit> answer;
    bool failed = false;
    try {
        const std::optional<int> limit = all ? std::nullopt : std::optional<int>(kFirstLoad);
        answer = co_await m_load(patientId, limit);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[workspace] visit history load failed: " + QString::fromUtf8(e.what());
        failed = true;
    }
    // A later load (another patient, or Load more) owns the picker now.
    if (!self || run != self->m_loadRun || patientId != self->m_patientId)
        co_return;
    self->m_visits = failed ? QList<models::Visit>() : answer;
    // Three visits for a limit of 4 mean there are no more; exactly four leave Load more on offer.
    // A failed load also counts as complete, so that row is not shown.
    self->m_complete = failed || all || answer.size() < kFirstLoad;
    self->m_loading = false;
    self->rebuild();
}

// Gives none for a visit of today and for an id not among the loaded visits; rebuild then selects
// Today and hides the reset button.
std::optional<models::Visit> VisitPicker::selectedPastVisit() const
{
    if (!m_visitId)
        return std::nullopt;
    const QDate today = utils::Clock::now().date();
    for (const models::Visit& v : m_visits) {
        // Days are compared in local time: at UTC+2, a visit at 22:30 UTC belongs to the next day.
        if (v.id == *m_visitId && v.date.toLocalTime().date() != today)
            return v;
    }
    return std::nullopt;
}

QStringList VisitPicker::itemValues() const
{
    QStringList values;
    for (int i = 0; i < m_field->count(); ++i)
        values << m_field->itemData(i).toString();
    return values;
}

void VisitPicker::rebuild()
{
    m_rebuilding = true;
    m_field->clear();
    m_field->addItem(m_strings.today(), kToday);
    const QDate today = utils::Clock::now().date();
    for (const models::Visit& v : std::as_const(m_visits)) {
        const QDateTime local = v.date.toLocalTime();
        if (local.date() == today)
            continue;
        m_field->addItem(local.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  ")
                + l10n::clockTime(m_strings, local.time()),
            v.id);
    }
    auto* items = qobject_cast<QStandardItemModel*>(m_field->model());
    if (m_loading) {
        m_field->addItem(m_strings.loading(), kLoading);
        if (items)
            items->item(m_field->count() - 1)->setEnabled(false);
    } else if (!m_complete) {
        m_field->addItem(m_strings.loadMore(), kMore);
        m_field->setItemData(m_field->count() - 1, AppColors::primary, Qt::ForegroundRole);
    }
    const std::optional<models::Visit> past = selectedPastVisit();
    // findData gives -1 for a value without a row; max turns that into row 0, Today.
    m_field->setCurrentIndex(std::max(0, m_field->findData(past ? past->id : kToday)));
    m_field->setEnabled(!m_busy);
    m_reset->setVisible(past.has_value());
    m_reset->setEnabled(!m_busy);
    m_rebuilding = false;
}

void VisitPicker::choose(const QString& value)
{
    if (value.isEmpty() || m_busy || value == kLoading)
        return;
    if (value == kMore) {
        // The rebuild inside load also moves the field off the Load more row.
        load(true);
        return;
    }
    if (value == kToday) {
        if (selectedPastVisit() && m_actions.returnToToday)
            run(m_actions.returnToToday);
        else
            rebuild();
        return;
    }
    for (const models::Visit& v : std::as_const(m_visits)) {
        if (v.id != value)
            continue;
        if (m_visitId == value || !m_actions.openVisitFromHistory)
            return;
        const auto open = m_actions.openVisitFromHistory;
        // The lambda owns copies of the handler and the visit, so a load that replaces m_visits
        // meanwhile does not touch them.
        run([open, v] { return open(v); });
        return;
    }
}

// The action is taken by value, so it lives in the coroutine's frame until its task has finished.
QCoro::Task<void> VisitPicker::run(std::function<QCoro::Task<void>()> action)
{
    QPointer<VisitPicker> self(this);
    m_busy = true;
    rebuild();
    // Holds the exception so that the busy state is lifted first, then the failure is logged.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->m_busy = false;
        self->rebuild();
    }
    // The screen's own action reports its failure; here it only leaves the picker usable.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qDebug().noquote() << "[workspace] visit picker action failed: " + QString::fromUtf8(e.what());
        }
    }
}

} // namespace widgets
