#include "widgets/lazy_card_column.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace widgets {

namespace {

int measuredCardHeight(QWidget* card, int width)
{
    const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return std::max({ forWidth, card->minimumSizeHint().height(), forWidth < 0 ? card->sizeHint().height() : 0, 1 });
}

} // namespace

LazyCardColumn::LazyCardColumn(QAbstractItemModel* model, CardMaker makeCard, int leadingGutter, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_makeCard(std::move(makeCard))
    , m_gutter(leadingGutter)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_model, &QAbstractItemModel::modelReset, this, &LazyCardColumn::rebuild);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            takeInserted(first, last);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
        if (!parent.isValid())
            rebuild();
    });
    rebuild();
}

void LazyCardColumn::takeInserted(int first, int last)
{
    const int added = last - first + 1;
    QHash<int, QWidget*> moved;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        moved.insert(it.key() >= first ? it.key() + added : it.key(), it.value());
    m_cards = std::move(moved);
    for (int row = first; row <= last; ++row) {
        m_heights.insert(row, estimateFor(row));
        m_measured.insert(row, false);
    }
    placeRows();
    update();
}

void LazyCardColumn::rebuild()
{
    // The column takes the new rows before the old cards go: hiding a card that holds the focus moves the
    // focus on, the page may scroll to where it went, and the rows placed then must be the model's rows.
    const QHash<int, QWidget*> old = std::exchange(m_cards, {});
    const int count = m_model->rowCount();
    m_heights.clear();
    m_measured = QList<bool>(count, false);
    for (int i = 0; i < count; ++i)
        m_heights.append(estimateFor(i));
    // Later: the slot that asked for the rebuild may still run inside one of the old cards.
    for (QWidget* card : old) {
        card->hide();
        card->deleteLater();
    }
    m_changedCards.clear();
    placeRows();
    update();
}

int LazyCardColumn::firstGuess(int) const
{
    return 120;
}

int LazyCardColumn::estimateFor(int row) const
{
    // The mean of the rows of the same kind measured so far, else the first guess.
    qint64 sum = 0;
    int count = 0;
    for (int i = 0; i < m_measured.size() && i < m_heights.size(); ++i) {
        if (m_measured.at(i) && sameKind(i, row)) {
            sum += m_heights.at(i);
            ++count;
        }
    }
    return count > 0 ? int(sum / count) : firstGuess(row);
}

int LazyCardColumn::cardWidth() const
{
    return std::max(1, width() - m_gutter);
}

QRect LazyCardColumn::cardRect(int row) const
{
    const QRect logical(m_gutter, m_tops.value(row), cardWidth(), m_heights.value(row));
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

QRect LazyCardColumn::shownRect() const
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

void LazyCardColumn::schedulePlace()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        placeRows();
    });
}

void LazyCardColumn::placeRows(bool making)
{
    if (m_placing) {
        schedulePlace();
        return;
    }
    // The model changed and its signal has not reached the column yet: the rows it knows are not the
    // model's. Taking the change places them.
    if (m_heights.size() != m_model->rowCount())
        return;
    m_placing = true;
    const int count = int(m_heights.size());
    const QRect shown = shownRect();
    // A screen's worth beyond either edge: cards are ready before they scroll in.
    const QWidget* screenArea
        = m_followedArea ? static_cast<QAbstractScrollArea*>(m_followedArea.data())->viewport() : window();
    const int reach = std::max(300, screenArea->height());
    int shiftAbove = 0; // height gained by rows above the shown part, kept out of sight by scrolling
    // The budget is the turn's: placing again as the page scrolls to keep the reader's place shares it.
    if (!m_makingThisTurn) {
        m_makingThisTurn = true;
        m_madeThisTurn = 0;
        m_making.start();
        QTimer::singleShot(0, this, [this] { m_makingThisTurn = false; });
    }
    bool unmade = false;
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
        // The card holding the focus stays, however far it scrolled: dropping it would move the focus on
        // and the page with it, back to wherever the focus went.
        const QWidget* focused = QApplication::focusWidget();
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (it.key() < count
                && (inReach(it.key()) || (focused && (focused == it.value() || it.value()->isAncestorOf(focused))))) {
                ++it;
                continue;
            }
            it.value()->hide();
            it.value()->deleteLater();
            m_changedCards.remove(it.value());
            it = m_cards.erase(it);
        }
        // The shown rows first, then the nearest: what is left when the turn's time is up waits for the next.
        QList<std::pair<int, int>> wanted; // distance from the shown part, row
        for (int row = 0; row < count; ++row) {
            if (!inReach(row))
                continue;
            const int bottom = m_tops.at(row) + m_heights.at(row);
            const int distance = std::max({0, m_tops.at(row) - shown.bottom(), shown.top() - bottom});
            wanted.append({distance, row});
        }
        std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        bool changed = false;
        for (const auto& [distance, row] : std::as_const(wanted)) {
            QWidget* card = m_cards.value(row);
            // A card measured at this width whose content has not changed since keeps its height: measuring
            // lays out every label of the card again.
            if (card && m_measured.at(row) && !m_changedCards.contains(card))
                continue;
            if (!making || (m_madeThisTurn > 0 && m_making.elapsed() >= m_makingBudget.count())) {
                unmade = true;
                continue;
            }
            if (!card) {
                card = m_makeCard(row, this);
                card->installEventFilter(this);
                m_cards.insert(row, card);
            }
            ++m_madeThisTurn;
            m_changedCards.remove(card);
            const int height = measuredCardHeight(card, cardWidth());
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
    total += placeBelow(total);
    if (height() != total || minimumHeight() != total)
        setFixedHeight(total);
    m_placing = false;
    update();
    if (unmade)
        schedulePlace();
    if (shiftAbove != 0 && m_followedArea) {
        // The rows above grew or shrank: the page moves by as much, so what was on the screen stays put.
        // The page grows first, one layout level at a time (the column may sit in boxes within the page).
        if (auto* area = qobject_cast<QAbstractScrollArea*>(m_followedArea.data())) {
            for (int level = 0; level < 8; ++level) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                const QWidget* page = area->viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                if (!page || !page->isAncestorOf(this) || page->height() >= mapTo(page, QPoint(0, height())).y())
                    break;
            }
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + shiftAbove);
        }
    }
    cardsPlaced();
}

void LazyCardColumn::followScrolling()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area)
            continue;
        if (m_followedArea == area)
            return;
        m_followedArea = area;
        // Each move of the page places the cards there are at once; new cards are made in the column's own
        // turn, once however many moves came in between, so that a drag never makes cards twice in one turn.
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(false); });
        area->viewport()->installEventFilter(this);
        return;
    }
}

bool LazyCardColumn::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        schedulePlace();
    return QWidget::event(event);
}

bool LazyCardColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A card whose content changed (its items arrived, a picture loaded) is measured again; a viewport that
    // changed size shows other rows. A card resized by the placing itself changes nothing.
    if (event->type() == QEvent::LayoutRequest && watched != this) {
        if (auto* card = qobject_cast<QWidget*>(watched); card && card->parentWidget() == this)
            m_changedCards.insert(card);
        schedulePlace();
    } else if (event->type() == QEvent::Resize && m_followedArea
        && watched == static_cast<QAbstractScrollArea*>(m_followedArea.data())->viewport()) {
        schedulePlace();
    }
    return QWidget::eventFilter(watched, event);
}

void LazyCardColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrolling();
    schedulePlace();
}

void LazyCardColumn::resizeEvent(QResizeEvent* event)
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

void LazyCardColumn::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int count = int(m_tops.size());
    const QRect dirty = event->rect();
    for (int row = 0; row < count; ++row) {
        const int top = m_tops.at(row);
        const int height = m_heights.value(row);
        if (top > dirty.bottom())
            break;
        if (top + height < dirty.top())
            continue;
        const QRect leading = QStyle::visualRect(layoutDirection(), rect(), QRect(0, top, m_gutter, height));
        paintRow(p, row, leading, cardRect(row), m_cards.contains(row));
    }
}

} // namespace widgets
