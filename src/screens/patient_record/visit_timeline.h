#pragma once

#include "models/visit.h"
#include "screens/patient_record/record_rules.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace services {
class VisitService;
}

namespace screens::record {

// The items of the visits the history shows, each read once until the history is read again. Only visits
// marked as holding items are read.
class VisitItemsCache : public QObject {
    Q_OBJECT
public:
    enum class State { pending, failed, loaded };

    explicit VisitItemsCache(std::function<QCoro::Task<QList<models::VisitItem>>(models::Visit)> read,
                             QObject* parent = nullptr);

    // Starts the read on first use; answers what is known now.
    State request(const models::Visit& visit);
    QList<models::VisitItem> items(const QString& visitId) const { return m_items.value(visitId); }
    // An answer of the reads, waiting until it ends (used by actions that need the items).
    QCoro::Task<QList<models::VisitItem>> itemsOf(models::Visit visit);
    void clear();
    int readsStarted() const { return m_readsStarted; }

signals:
    void changed(const QString& visitId);

private:
    QCoro::Task<void> read(models::Visit visit, int generation);

    std::function<QCoro::Task<QList<models::VisitItem>>(models::Visit)> m_read;
    QHash<QString, State> m_states;
    QHash<QString, QList<models::VisitItem>> m_items;
    int m_generation = 0;
    int m_readsStarted = 0;
};

// The history's entries: all of them, of which the first three are rows until every entry is asked for.
class VisitTimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kFirstRows = 3;
    enum Role { DateRole = Qt::UserRole + 1, IsVisitRole, VisitIdRole, ProcedureCountRole };

    explicit VisitTimelineModel(QObject* parent = nullptr);

    void setEntries(QList<TimelineEntry> entries);
    void setShowAll(bool showAll);
    bool showAll() const { return m_showAll; }
    // More entries than rows while not every entry is shown.
    bool hasMore() const { return !m_showAll && m_entries.size() > kFirstRows; }
    int totalEntries() const { return int(m_entries.size()); }
    const TimelineEntry& entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<TimelineEntry> m_entries;
    bool m_showAll = false;
};

// Draws the rows of the model as a rail with dots beside one card per row, and the show-all button when
// more entries wait. The rows are painted (rail, card ground and day) and only the rows on the screen, or
// near it, get their card widget, made by the record (makeCard) and dropped again once scrolled far away:
// a patient with hundreds of visits costs no more than the few cards one sees. Heights of rows that have no
// card yet are estimates, replaced by the card's own height once it is made.
class VisitTimelineView : public QWidget {
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget*(const TimelineEntry& entry, QWidget* parent)>;

    VisitTimelineView(VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText,
                      QWidget* parent = nullptr);

    QPushButton* showAllButton() const { return m_showAll; }
    // Cards alive now: the rows on or near the screen.
    int cardCount() const { return int(m_cards.size()); }
    // The card of a row while it is on or near the screen, else none.
    QWidget* cardAt(int row) const;
    // Where a row starts in the view, and its height (an estimate until its card has been made once).
    int rowTop(int row) const { return m_tops.value(row); }
    int rowHeight(int row) const { return m_heights.value(row); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // Makes the cards of the rows in reach, drops the others, measures and places them.
    void placeRows();
    void schedulePlace();
    // The part of the view shown on the screen, in the view's coordinates (empty while hidden).
    QRect shownRect() const;
    int estimateFor(int row) const;
    int cardWidth() const;
    QRect cardRect(int row) const;
    void followScrolling();

    VisitTimelineModel* m_model;
    CardMaker m_makeCard;
    QPushButton* m_showAll;
    QList<int> m_heights; // card heights, without the space below
    QList<bool> m_measured;
    QList<int> m_tops;
    QHash<int, QWidget*> m_cards;
    QPointer<QWidget> m_followedArea;
    bool m_placeQueued = false;
    bool m_placing = false;
    int m_lastWidth = -1;
};

} // namespace screens::record
