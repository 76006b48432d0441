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
class QVBoxLayout;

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
// more entries wait. Cards are made by the record (makeCard) and only for the rows shown.
class VisitTimelineView : public QWidget {
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget*(const TimelineEntry& entry, QWidget* parent)>;

    VisitTimelineView(VisitTimelineModel* model, CardMaker makeCard, const QString& showAllText,
                      QWidget* parent = nullptr);

    QPushButton* showAllButton() const { return m_showAll; }
    int cardCount() const { return int(m_rows.size()); }
    QWidget* cardAt(int row) const;

private:
    void rebuild();

    VisitTimelineModel* m_model;
    CardMaker m_makeCard;
    QVBoxLayout* m_column;
    QPushButton* m_showAll;
    QList<QWidget*> m_rows; // the cards
    QList<QWidget*> m_rowFrames;
};

} // namespace screens::record
