#pragma once

#include "models/queue_entry.h"
#include "widgets/desk/desk_values.h"

#include <QList>
#include <optional>

namespace screens {

class ReceptionDeskController;

enum class DeskColumnKind {
    number,
    file,
    patient,
    phone,
    time,
    doctor,
    status,
    fee,
    procedures,
    outstanding,
    paid,
    followUp
};

// One column of the desk's table: fixed pixels, or a flexible share of what is left.
struct DeskColumn {
    DeskColumnKind kind;
    std::optional<int> width;
    int flex = 1;
    Qt::AlignmentFlag align = Qt::AlignLeading;
};

// The current tab's entries of the reception desk as rows of the shared desk table (one row per entry in the
// tab's order, the columns the width allows) or of the compact list. Plain values, read from the controller
// when asked; the table's model is the desk controls' own.
class DeskRowBuilder {
public:
    explicit DeskRowBuilder(const ReceptionDeskController& desk) : m_desk(desk) {}

    // The columns for the width left to the table.
    static QList<DeskColumn> columnsFor(int width, bool procedures, int doctorCount, bool completedTab);
    QList<DeskColumn> columns(int tableWidth) const;
    QString columnLabel(DeskColumnKind kind) const;

    QList<widgets::desk::QueueColumn> tableColumns(const QList<DeskColumn>& columns) const;
    QList<widgets::desk::QueueRowData> tableRows(const QList<DeskColumn>& columns) const;
    QList<widgets::desk::QueueCompactRow> compactRows() const;

private:
    widgets::desk::QueueCell cell(const models::QueueEntry& entry, int row, DeskColumnKind kind) const;

    const ReceptionDeskController& m_desk;
};

} // namespace screens
