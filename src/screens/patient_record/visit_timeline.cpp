#include "screens/patient_record/visit_timeline.h"

#include "branding/app_colors.h"
#include "screens/patient_record/record_views.h"
#include "widgets/icon_provider.h"

#include "utils/date_helpers.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDebug>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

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

constexpr int kRailWidth = 22;
constexpr int kRailGap = 16;
constexpr int kRowGap = 16;
constexpr int kDotTop = 20;
constexpr int kDotSize = 11;

// The rail beside one card: a line above and below a dot, the line left out above the first row and below
// the last.
void paintRail(QPainter& p, const QRect& rail, bool visit, bool first, bool last)
{
    const int cx = rail.center().x() + 1;
    if (!first)
        p.fillRect(QRect(cx - 1, rail.top(), 2, kDotTop), AppColors::divider);
    if (!last)
        p.fillRect(
            QRect(cx - 1, rail.top() + kDotTop + kDotSize, 2, rail.height() - kDotTop - kDotSize), AppColors::divider);
    const QRectF dot(cx - kDotSize / 2.0, rail.top() + kDotTop, kDotSize, kDotSize);
    p.setPen(QPen(visit ? AppColors::primary : kGreen, 2));
    p.setBrush(visit ? AppColors::secondary : AppColors::cardBackground);
    p.drawEllipse(dot.adjusted(1, 1, -1, -1));
}

int measuredHeight(QWidget* card, int width)
{
    const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return std::max({ forWidth, card->minimumSizeHint().height(), forWidth < 0 ? card->sizeHint().height() : 0, 1 });
}

} // namespace timeline_detail

using namespace timeline_detail;

VisitTimelineView::VisitTimelineView(VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText,
                                     QWidget* parent)
    : QWidget(parent), m_model(model), m_makeCard(std::move(makeCard))
{
    setObjectName(QStringLiteral("visitTimeline"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_showAll = new QPushButton(showAllText, this);
    m_showAll->setObjectName(QStringLiteral("showAllHistory"));
    m_showAll->setProperty("variant", QStringLiteral("outlined"));
    m_showAll->setIcon(widgets::IconProvider::icon(QStringLiteral("expand_more"), AppColors::primary, 18));
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_model->setShowAll(true); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &VisitTimelineView::rebuild);
    rebuild();
}

QWidget* VisitTimelineView::cardAt(int row) const
{
    return m_cards.value(row);
}

void VisitTimelineView::rebuild()
{
    // Later: the slot that asked for the rebuild may still run inside one of the old cards.
    for (QWidget* card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    const int count = m_model->rowCount();
    m_heights.clear();
    m_measured = QList<bool>(count, false);
    for (int i = 0; i < count; ++i)
        m_heights.append(estimateFor(i));
    m_showAll->setVisible(m_model->hasMore());
    placeRows();
    update();
}

int VisitTimelineView::estimateFor(int row) const
{
    // The mean of the rows of the same kind measured so far, else a card of a header and a few lines.
    const bool visit = m_model->entryAt(row).visit.has_value();
    qint64 sum = 0;
    int count = 0;
    for (int i = 0; i < m_measured.size() && i < m_heights.size(); ++i) {
        if (m_measured.at(i) && m_model->entryAt(i).visit.has_value() == visit) {
            sum += m_heights.at(i);
            ++count;
        }
    }
    if (count > 0)
        return int(sum / count);
    return visit ? 120 : 56 + 24 * int(m_model->entryAt(row).procedures.size());
}

int VisitTimelineView::cardWidth() const
{
    return std::max(1, width() - kRailWidth - kRailGap);
}

QRect VisitTimelineView::cardRect(int row) const
{
    const QRect logical(kRailWidth + kRailGap, m_tops.value(row), cardWidth(), m_heights.value(row));
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

QRect VisitTimelineView::shownRect() const
{
    if (!isVisible())
        return {};
    QRect shown = rect();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        shown &= QRect(mapFrom(w, QPoint(0, 0)), w->size());
        if (w->isWindow())
            break;
    }
    return shown;
}

void VisitTimelineView::schedulePlace()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        placeRows();
    });
}

void VisitTimelineView::placeRows()
{
    if (m_placing) {
        schedulePlace();
        return;
    }
    m_placing = true;
    const int count = int(m_heights.size());
    const QRect shown = shownRect();
    // A screen's worth beyond either edge: cards are ready before they scroll in.
    const QWidget* screenArea
        = m_followedArea ? static_cast<QAbstractScrollArea*>(m_followedArea.data())->viewport() : window();
    const int reach = std::max(300, screenArea->height());
    int shiftAbove = 0; // height gained by rows above the shown part, kept out of sight by scrolling
    for (int pass = 0; pass < 3; ++pass) {
        m_tops.resize(count);
        int top = 0;
        for (int i = 0; i < count; ++i) {
            m_tops[i] = top;
            top += m_heights.at(i) + kRowGap;
        }
        if (shown.isEmpty())
            break;
        const int from = shown.top() - reach;
        const int to = shown.bottom() + reach;
        const auto inReach
            = [&](int row) { return m_tops.at(row) + m_heights.at(row) >= from && m_tops.at(row) <= to; };
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (it.key() < count && inReach(it.key())) {
                ++it;
                continue;
            }
            it.value()->hide();
            it.value()->deleteLater();
            it = m_cards.erase(it);
        }
        bool changed = false;
        for (int row = 0; row < count; ++row) {
            if (!inReach(row))
                continue;
            QWidget* card = m_cards.value(row);
            if (!card) {
                card = m_makeCard(m_model->entryAt(row), this);
                card->installEventFilter(this);
                m_cards.insert(row, card);
            }
            const int height = measuredHeight(card, cardWidth());
            if (height != m_heights.at(row)) {
                if (m_tops.at(row) + m_heights.at(row) <= shown.top())
                    shiftAbove += height - m_heights.at(row);
                m_heights[row] = height;
                changed = true;
            }
            m_measured[row] = true;
        }
        if (!changed)
            break;
    }
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        it.value()->setGeometry(cardRect(it.key()));
        it.value()->show();
    }
    int total = count > 0 ? m_tops.value(count - 1) + m_heights.value(count - 1) : 0;
    if (m_showAll->isVisibleTo(this)) {
        const QSize button = m_showAll->sizeHint();
        m_showAll->setGeometry((width() - button.width()) / 2, total + 8, button.width(), button.height());
        total += 8 + button.height();
    }
    if (height() != total || minimumHeight() != total)
        setFixedHeight(total);
    m_placing = false;
    update();
    if (shiftAbove != 0 && m_followedArea) {
        // The rows above grew or shrank: the page moves by as much, so what was on the screen stays put.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(m_followedArea.data())) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + shiftAbove);
        }
    }
}

void VisitTimelineView::followScrolling()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area)
            continue;
        if (m_followedArea == area)
            return;
        m_followedArea = area;
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
        area->viewport()->installEventFilter(this);
        return;
    }
}

bool VisitTimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        schedulePlace();
    return QWidget::event(event);
}

bool VisitTimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // A card whose content changed (its items arrived, a picture loaded) or a viewport that changed size.
    if (event->type() == QEvent::LayoutRequest || (event->type() == QEvent::Resize && watched != this))
        schedulePlace();
    return QWidget::eventFilter(watched, event);
}

void VisitTimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrolling();
    schedulePlace();
}

void VisitTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() != m_lastWidth) {
        // Other widths wrap the texts otherwise: every height is an estimate again until measured.
        m_lastWidth = width();
        m_measured.fill(false);
        placeRows();
    } else {
        schedulePlace();
    }
}

void VisitTimelineView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int count = int(m_tops.size());
    const QRect dirty = event->rect();
    QFont dayFont = font();
    dayFont.setPixelSize(15);
    dayFont.setBold(true);
    for (int row = 0; row < count; ++row) {
        const int top = m_tops.at(row);
        const int height = m_heights.value(row);
        if (top > dirty.bottom())
            break;
        if (top + height < dirty.top())
            continue;
        const TimelineEntry& entry = m_model->entryAt(row);
        const QRect rail = QStyle::visualRect(layoutDirection(), rect(), QRect(0, top, kRailWidth, height));
        paintRail(p, rail, entry.visit.has_value(), row == 0, row + 1 == count);
        if (m_cards.contains(row))
            continue;
        // Not made yet (scrolled in this instant): the card's ground and its day until the card comes.
        const QRect card = cardRect(row);
        p.setPen(entry.visit ? Qt::NoPen : QPen(AppColors::withOpacity(AppColors::divider, 0.6), 1));
        p.setBrush(entry.visit ? QColor(Qt::white) : AppColors::cardBackground);
        p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), entry.visit ? 16 : 12, entry.visit ? 16 : 12);
        p.setFont(dayFont);
        p.setPen(AppColors::onSurface);
        const int inset = entry.visit ? 24 : 16;
        p.drawText(
            card.adjusted(inset, inset - 4, -inset, 0), Qt::AlignTop | Qt::AlignLeading, utils::showDay(entry.date));
    }
}

} // namespace screens::record
