#pragma once

#include "models/queue_entry.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <optional>

namespace screens {

class ReceptionDeskController;

enum class DeskColumnKind { number, file, patient, phone, time, doctor, status, fee, procedures, outstanding, paid, followUp };

// One column of the desk's table: fixed pixels, or a flexible share of what is left.
struct DeskColumn {
    DeskColumnKind kind;
    std::optional<int> width;
    int flex = 1;
    Qt::AlignmentFlag align = Qt::AlignLeading;
};

// What one cell shows, before any widget draws it.
struct DeskCell {
    QString text;
    QColor color; // invalid: the default text colour
    bool bold = false;
    bool faded = false;
    bool pill = false; // the status chip
};

// The current tab's entries of the reception desk as a table: one row per entry in the tab's order, the
// columns the width allows. Rebuilt from the controller whenever it changes.
class DeskQueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, AccentRole, DimmedRole, RowBackgroundRole, BoldRole, FadedRole, PillRole };

    explicit DeskQueueModel(ReceptionDeskController* controller, QObject* parent = nullptr);

    // The columns for the width left to the table.
    static QList<DeskColumn> columnsFor(int width, bool procedures, int doctorCount, bool completedTab);
    void setTableWidth(int width);
    const QList<DeskColumn>& columns() const { return m_columns; }
    QString columnLabel(DeskColumnKind kind) const;
    DeskCell cell(int row, DeskColumnKind kind) const;
    int rowOf(const QString& entryId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebuild();

    QPointer<ReceptionDeskController> m_controller;
    int m_width = 1200;
    QList<DeskColumn> m_columns;
    QList<models::QueueEntry> m_entries;
    bool m_registrationTab = false;
};

} // namespace screens
