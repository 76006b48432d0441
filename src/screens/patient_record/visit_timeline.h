#pragma once

#include "models/visit.h"
#include "screens/patient_record/record_rules.h"
#include "widgets/lazy_card_column.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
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

    explicit VisitItemsCache(
        std::function<QCoro::Task<QList<models::VisitItem>>(models::Visit)> read, QObject* parent = nullptr);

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
// more entries wait. The rail and the ground and day of rows whose card is not made yet are painted; the
// cards themselves are made by the record (makeCard) only for the rows on or near the screen.
class VisitTimelineView : public widgets::LazyCardColumn {
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget*(const TimelineEntry& entry, QWidget* parent)>;

    VisitTimelineView(
        VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText, QWidget* parent = nullptr);

    QPushButton* showAllButton() const { return m_showAll; }

protected:
    int firstGuess(int row) const override;
    bool sameKind(int a, int b) const override;
    void paintRow(QPainter& p, int row, const QRect& leading, const QRect& card, bool made) override;
    int placeBelow(int top) override;
    void rebuild() override;
    void cardsPlaced() override;

private:
    void showAll();
    VisitTimelineModel* m_model;
    QPushButton* m_showAll;
    // The row whose card takes the focus once made (the first that "Show all" brought), else -1.
    int m_focusWhenMade = -1;
};

} // namespace screens::record
