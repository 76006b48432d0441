#pragma once

#include "models/queue_entry.h"

namespace l10n {
class AppStrings;
}

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

namespace widgets {

// The waiting or seen patients of the queue panel: position, name, a time line and a tab mark for a patient
// who has a tab already. The seen list is dimmed and shows completion times.
class QueueRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PositionRole = Qt::UserRole + 1, TimeTextRole, OpenedRole, DimmedRole };

    QueueRowsModel(bool seen, const l10n::AppStrings& strings, QObject* parent = nullptr);

    void setRows(const QList<models::QueueEntry>& entries, const QSet<QString>& openPatientIds);
    models::QueueEntry entryAt(int row) const { return m_entries.at(row); }

    // What the time line says: the completion time of a seen entry, else the appointment time, else the whole
    // minutes since the entry was added; times as the record shows them, minutes counted.
    static QString timeText(
        const l10n::AppStrings& strings, const models::QueueEntry& entry, bool seen, const QDateTime& now);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool m_seen;
    const l10n::AppStrings& m_strings;
    QList<models::QueueEntry> m_entries;
    QSet<QString> m_open;
};

class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44; // at least; taller when the fonts need it
    // The name and time lines with their margins, in the view's font.
    static int rowHeight(const QFont& base);
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list as tall as its rows: the panel around it scrolls. A click on a row reports it.
class QueueRowsView : public QListView {
    Q_OBJECT
public:
    QueueRowsView(bool seen, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    QueueRowsModel* rows() const { return m_model; }
    void setRows(const QList<models::QueueEntry>& entries, const QSet<QString>& openPatientIds);

signals:
    void entryChosen(const models::QueueEntry& entry);

private:
    QueueRowsModel* m_model;
};

} // namespace widgets
