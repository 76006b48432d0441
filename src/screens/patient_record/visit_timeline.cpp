#include "screens/patient_record/visit_timeline.h"

#include "branding/app_colors.h"
#include "screens/patient_record/record_views.h"
#include "widgets/icon_provider.h"

#include "utils/date_helpers.h"

#include <QDebug>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace screens::record {

VisitItemsCache::VisitItemsCache(
    std::function<QCoro::Task<QList<models::VisitItem>>(models::Visit)> read, QObject* parent)
    : QObject(parent)
    , m_read(std::move(read))
{
}

// A known state is returned as it is, failed included, so a failed read is not tried again until
// clear() forgets it.
VisitItemsCache::State VisitItemsCache::request(const models::Visit& visit)
{
    const auto it = m_states.constFind(visit.id);
    if (it != m_states.constEnd())
        return *it;
    // Pending is stored before the read starts, because read() runs at once up to its first real
    // wait and may already store its outcome. Stored afterwards, pending would overwrite that
    // outcome. For the same reason the state is looked up again for the return value.
    m_states.insert(visit.id, State::pending);
    ++m_readsStarted;
    read(visit, m_generation);
    return m_states.value(visit.id);
}

// The visit is taken by value because the coroutine outlives the call, and the caller's reference
// may be gone when it resumes.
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
    // An answer from before a clear() is dropped: a read started in generation 0 that ends after
    // one clear() finds generation 1 and stores nothing.
    if (!self || generation != self->m_generation)
        co_return;
    // State and items are both stored before the signal, so a slot sees them together. After a
    // failure the items are an empty list.
    self->m_states.insert(visit.id, state);
    self->m_items.insert(visit.id, items);
    emit self->changed(visit.id);
}

QCoro::Task<QList<models::VisitItem>> VisitItemsCache::itemsOf(models::Visit visit)
{
    // A visit never requested counts as pending here. Anything but loaded leads to a direct read,
    // whose answer is not put in the cache and whose exception reaches the caller.
    if (m_states.value(visit.id, State::pending) == State::loaded)
        co_return m_items.value(visit.id);
    co_return co_await m_read(visit);
}

void VisitItemsCache::clear()
{
    // Reads still under way cannot be stopped; the new generation makes read() ignore their
    // answers.
    ++m_generation;
    m_states.clear();
    m_items.clear();
}

VisitTimelineModel::VisitTimelineModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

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
    // With 5 entries, 3 rows are shown, so rows 3 to 4 are announced as inserted. The flag changes
    // between the begin and end calls because rowCount() depends on it.
    const int shown = rowCount();
    const int all = int(m_entries.size());
    if (showAll && all > shown) {
        // Added below the rows shown: the reader's place and the cards made stay.
        beginInsertRows(QModelIndex(), shown, all - 1);
        m_showAll = true;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_showAll = showAll;
    endResetModel();
}

int VisitTimelineModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    if (parent.isValid())
        return 0;
    return m_showAll ? int(m_entries.size()) : std::min<int>(kFirstRows, int(m_entries.size()));
}

QVariant VisitTimelineModel::data(const QModelIndex& index, int role) const
{
    // The limit is the number of rows shown, not of entries held, so entries still waiting behind
    // the button answer nothing.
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

constexpr int kRailWidth = 22;
constexpr int kRailGap = 16;
constexpr int kDotTop = 20;
constexpr int kDotSize = 11;

// The rail beside one card: a line above and below a dot, the line left out above the first row and below
// the last.
void paintRail(QPainter& p, const QRect& rail, bool visit, bool first, bool last)
{
    // QRect::center() rounds down for an even width, and the + 1 makes up for it: a rail 38 wide
    // starting at 0 gives 18 + 1 = 19, and the 2-pixel line covers 18 and 19.
    const int cx = rail.center().x() + 1;
    if (!first)
        p.fillRect(QRect(cx - 1, rail.top(), 2, kDotTop), AppColors::divider);
    if (!last)
        p.fillRect(
            QRect(cx - 1, rail.top() + kDotTop + kDotSize, 2, rail.height() - kDotTop - kDotSize), AppColors::divider);
    const QRectF dot(cx - kDotSize / 2.0, rail.top() + kDotTop, kDotSize, kDotSize);
    p.setPen(QPen(visit ? AppColors::primary : kGreen, 2));
    p.setBrush(visit ? AppColors::secondary : AppColors::cardBackground);
    // Half of the 2-pixel pen falls outside the ellipse, so the shrink by 1 on each side keeps the
    // ring within the 11-pixel square that the lines leave free.
    p.drawEllipse(dot.adjusted(1, 1, -1, -1));
}

} // namespace timeline_detail

using namespace timeline_detail;

// The card maker is held by the base class and reads entries through the model pointer, so the
// model must stay alive as long as the view makes cards.
VisitTimelineView::VisitTimelineView(
    VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText, QWidget* parent)
    : widgets::LazyCardColumn(
        model,
        [model, makeCard = std::move(makeCard)](
            int row, QWidget* parent) { return makeCard(model->entryAt(row), parent); },
        kRailWidth + kRailGap, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("visitTimeline"));
    m_showAll = new QPushButton(showAllText, this);
    m_showAll->setObjectName(QStringLiteral("showAllHistory"));
    m_showAll->setProperty("variant", QStringLiteral("outlined"));
    m_showAll->setIcon(widgets::IconProvider::icon(QStringLiteral("expand_more"), AppColors::primary, 18));
    connect(m_showAll, &QPushButton::clicked, this, [this] { showAll(); });
    // Virtual calls made during the base constructor cannot reach the overrides here, so the first
    // rebuild runs now, when the button exists.
    VisitTimelineView::rebuild();
}

void VisitTimelineView::showAll()
{
    // The focus stays in the history: on the first row that comes in, not on whatever follows the button.
    // It waits on the history itself until that row's card is made, at once or a turn later when this
    // turn's time for making cards is spent.
    if (m_showAll->hasFocus()) {
        // The focus is moved before the button is hidden, since Qt passes the focus on when a
        // focused widget disappears. The row count is also read before the model grows: with 3
        // rows shown, row 3 is the first new one.
        setFocus(Qt::OtherFocusReason);
        m_focusWhenMade = m_model->rowCount();
    }
    m_showAll->hide();
    m_model->setShowAll(true);
}

void VisitTimelineView::cardsPlaced()
{
    if (m_focusWhenMade < 0)
        return;
    // The reader took the focus elsewhere meanwhile: it stays where they put it.
    if (!hasFocus()) {
        m_focusWhenMade = -1;
        return;
    }
    // Without a card yet the wanted row is kept, and the next call tries again.
    QWidget* card = cardAt(m_focusWhenMade);
    if (!card)
        return;
    m_focusWhenMade = -1;
    const QList<QWidget*> inside = card->findChildren<QWidget*>();
    // Visibility is asked relative to the card, so the test also works while the card itself is
    // not on screen.
    const auto takesFocus = [card](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(card); };
    const auto first = std::find_if(inside.cbegin(), inside.cend(), takesFocus);
    (first != inside.cend() ? *first : card)->setFocus(Qt::TabFocusReason);
}

int VisitTimelineView::firstGuess(int row) const
{
    // A visit's card of a header and a few lines, or a day of procedures with a line each.
    const TimelineEntry& entry = m_model->entryAt(row);
    // A day with 2 procedures is guessed at 56 + 24 * 2 = 104 pixels.
    return entry.visit ? 120 : 56 + 24 * int(entry.procedures.size());
}

bool VisitTimelineView::sameKind(int a, int b) const
{
    return m_model->entryAt(a).visit.has_value() == m_model->entryAt(b).visit.has_value();
}

void VisitTimelineView::rebuild()
{
    // A rebuild can renumber the rows, so a focus still waiting for an old row number is dropped.
    m_focusWhenMade = -1;
    m_showAll->setVisible(m_model->hasMore());
    widgets::LazyCardColumn::rebuild();
}

// Returns the height used below the cards: 0 without the button, else the 8-pixel gap plus the
// button, so 44 for a button 36 high.
int VisitTimelineView::placeBelow(int top)
{
    if (!m_showAll->isVisibleTo(this))
        return 0;
    const QSize button = m_showAll->sizeHint();
    m_showAll->setGeometry((width() - button.width()) / 2, top + 8, button.width(), button.height());
    return 8 + button.height();
}

void VisitTimelineView::paintRow(QPainter& p, int row, const QRect& leading, const QRect& card, bool made)
{
    const TimelineEntry& entry = m_model->entryAt(row);
    // The last row is the last one shown, so the rail ends at the third card while further entries
    // wait.
    paintRail(p, leading, entry.visit.has_value(), row == 0, row + 1 == m_model->rowCount());
    if (made)
        return;
    // Not made yet (scrolled in this instant): the card's ground and its day until the card comes.
    p.setPen(entry.visit ? Qt::NoPen : QPen(AppColors::withOpacity(AppColors::divider, 0.6), 1));
    p.setBrush(entry.visit ? QColor(Qt::white) : AppColors::cardBackground);
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), entry.visit ? 16 : 12, entry.visit ? 16 : 12);
    QFont dayFont = font();
    dayFont.setPixelSize(15);
    dayFont.setBold(true);
    p.setFont(dayFont);
    p.setPen(AppColors::onSurface);
    const int inset = entry.visit ? 24 : 16;
    p.drawText(card.adjusted(inset, inset - 4, -inset, 0), Qt::AlignTop | Qt::AlignLeading, utils::showDay(entry.date));
}

} // namespace screens::record
