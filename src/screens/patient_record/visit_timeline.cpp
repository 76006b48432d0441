#include "screens/patient_record/visit_timeline.h"

#include "branding/app_colors.h"
#include "screens/patient_record/record_views.h"
#include "widgets/icon_provider.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens::record {

VisitItemsCache::VisitItemsCache(std::function<QCoro::Task<QList<models::VisitItem>>(models::Visit)> read,
                                 QObject* parent)
    : QObject(parent), m_read(std::move(read))
{
}

VisitItemsCache::State VisitItemsCache::request(const models::Visit& visit)
{
    const auto it = m_states.constFind(visit.id);
    if (it != m_states.constEnd())
        return *it;
    m_states.insert(visit.id, State::pending);
    ++m_readsStarted;
    read(visit, m_generation);
    return m_states.value(visit.id);
}

QCoro::Task<void> VisitItemsCache::read(models::Visit visit, int generation)
{
    QPointer<VisitItemsCache> self(this);
    State state = State::loaded;
    QList<models::VisitItem> items;
    try {
        items = co_await m_read(visit);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[patient_detail] visit items failed: ") + QString::fromUtf8(error.what());
        state = State::failed;
    }
    if (!self || generation != self->m_generation)
        co_return;
    self->m_states.insert(visit.id, state);
    self->m_items.insert(visit.id, items);
    emit self->changed(visit.id);
}

QCoro::Task<QList<models::VisitItem>> VisitItemsCache::itemsOf(models::Visit visit)
{
    if (m_states.value(visit.id, State::pending) == State::loaded)
        co_return m_items.value(visit.id);
    co_return co_await m_read(visit);
}

void VisitItemsCache::clear()
{
    ++m_generation;
    m_states.clear();
    m_items.clear();
}

VisitTimelineModel::VisitTimelineModel(QObject* parent) : QAbstractListModel(parent) {}

void VisitTimelineModel::setEntries(QList<TimelineEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void VisitTimelineModel::setShowAll(bool showAll)
{
    if (m_showAll == showAll)
        return;
    beginResetModel();
    m_showAll = showAll;
    endResetModel();
}

int VisitTimelineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_showAll ? int(m_entries.size()) : std::min<int>(kFirstRows, int(m_entries.size()));
}

QVariant VisitTimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TimelineEntry& entry = m_entries.at(index.row());
    switch (role) {
    case DateRole:
        return entry.date;
    case IsVisitRole:
        return entry.visit.has_value();
    case VisitIdRole:
        return entry.visit ? entry.visit->id : QString();
    case ProcedureCountRole:
        return int(entry.procedures.size());
    case Qt::DisplayRole:
        return entry.date.toString(Qt::ISODate);
    default:
        return {};
    }
}

namespace timeline_detail {

// The rail beside one card: a line above and below a dot, the line left out above the first row and below
// the last.
class TimelineRail : public QWidget {
public:
    TimelineRail(bool visit, bool first, bool last, QWidget* parent)
        : QWidget(parent), m_visit(visit), m_first(first), m_last(last)
    {
        setFixedWidth(22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int cx = width() / 2;
        if (!m_first)
            p.fillRect(QRect(cx - 1, 0, 2, 20), AppColors::divider);
        if (!m_last)
            p.fillRect(QRect(cx - 1, 31, 2, height() - 31), AppColors::divider);
        const QRectF dot(cx - 5.5, 20, 11, 11);
        p.setPen(QPen(m_visit ? AppColors::primary : kGreen, 2));
        p.setBrush(m_visit ? AppColors::secondary : AppColors::cardBackground);
        p.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }

private:
    bool m_visit;
    bool m_first;
    bool m_last;
};

} // namespace timeline_detail

VisitTimelineView::VisitTimelineView(VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText,
                                     QWidget* parent)
    : QWidget(parent), m_model(model), m_makeCard(std::move(makeCard))
{
    setObjectName(QStringLiteral("visitTimeline"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    outer->addLayout(m_column);
    m_showAll = new QPushButton(showAllText, this);
    m_showAll->setObjectName(QStringLiteral("showAllHistory"));
    m_showAll->setProperty("variant", QStringLiteral("outlined"));
    m_showAll->setIcon(widgets::IconProvider::icon(QStringLiteral("expand_more"), AppColors::primary, 18));
    outer->addSpacing(8);
    outer->addWidget(m_showAll, 0, Qt::AlignHCenter);
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_model->setShowAll(true); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &VisitTimelineView::rebuild);
    rebuild();
}

QWidget* VisitTimelineView::cardAt(int row) const
{
    return m_rows.value(row);
}

void VisitTimelineView::rebuild()
{
    // Later: the slot that asked for the rebuild may still run inside one of the old cards.
    for (QWidget* row : std::as_const(m_rowFrames)) {
        row->hide();
        m_column->removeWidget(row);
        row->deleteLater();
    }
    m_rowFrames.clear();
    m_rows.clear();
    const int count = m_model->rowCount();
    for (int i = 0; i < count; ++i) {
        const TimelineEntry& entry = m_model->entryAt(i);
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, i + 1 < count ? 16 : 0);
        line->setSpacing(16);
        line->addWidget(new timeline_detail::TimelineRail(entry.visit.has_value(), i == 0, i + 1 == count, row));
        QWidget* card = m_makeCard(entry, row);
        line->addWidget(card, 1);
        m_column->addWidget(row);
        m_rowFrames.append(row);
        m_rows.append(card);
    }
    m_showAll->setVisible(m_model->hasMore());
}

} // namespace screens::record
