#pragma once

#include "models/queue_entry.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <functional>

class QLabel;
class QListView;
class QPushButton;

namespace screens {

// Queue entries as rows: position, name and phone.
class CurrentPatientRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<models::QueueEntry>& entries);
    const models::QueueEntry& entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<models::QueueEntry> m_entries;
};

// Paints a row: the position in a small square at the start, the name above the phone.
class CurrentPatientRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CurrentPatientRowDelegate(const QColor& accent, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor m_accent;
};

// One of the two lists under the doctor's cards: its title with icon and count, its rows (or the empty
// text), and optionally a full-width button under them. The rows answer the keys as the desk's do: Tab
// reaches them (with a frame), the arrows choose one and Enter opens it as a click does.
class CurrentPatientSection : public QFrame {
    Q_OBJECT
public:
    CurrentPatientSection(const QString& title, const QString& icon, const QColor& accent, const QString& emptyText,
        QWidget* parent = nullptr);

    void setEntries(const QList<models::QueueEntry>& entries, int count);
    // Shown only with a text.
    void setButtonText(const QString& text);

    QLabel* countLabel() const { return m_count; }
    QLabel* emptyLabel() const { return m_empty; }
    QPushButton* button() const { return m_button; }
    QListView* view() const { return m_view; }
    CurrentPatientRowsModel* model() const { return m_model; }

signals:
    void entryActivated(const models::QueueEntry& entry);
    void buttonClicked();

private:
    int rowOf(const QString& id) const;

    std::function<void(const QString&)> m_chooseRow;
    std::function<void(const QString&)> m_openRow;
    QLabel* m_count;
    QLabel* m_empty;
    QListView* m_view;
    CurrentPatientRowsModel* m_model;
    QPushButton* m_button;
};

} // namespace screens
