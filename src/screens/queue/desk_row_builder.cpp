/*
 * Turns the desk controller's current list into plain column and row values for a table, and into
 * two-line rows for a compact list. columns picks the kinds that fit the width, and the same
 * result has to go to tableColumns and tableRows, because headers and cells match by position.
 * cell decides how a field looks; tableRows uses it for every column, compactRows for the number
 * and the fee. The methods store nothing and ask the controller afresh on each call.
 */
#include "screens/queue/desk_row_builder.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "screens/queue/reception_desk_controller.h"
#include "services/patients/contact_service.h"
#include "utils/date_helpers.h"

namespace screens {

namespace desk_rows_detail {

using widgets::desk::QueueCell;

const QColor kRowsRed = AppColors::errorInk;
const QColor kRowsGreen = AppColors::successInk;
// The opacity 0x24 / 255 is 36 / 255, about 0.14, so the row's text stays readable over the shade.
const QColor kRowsFollowUpShade = AppColors::withOpacity(AppColors::successInk, 0x24 / 255.0);
constexpr double kRowsFaded = 0.4;

// Starting point for the cells made here. Shape and opacity keep QueueCell's own defaults, and
// callers change them afterwards where a cell needs it.
QueueCell rowsCell(const QString& text, const QColor& color = QColor(), bool bold = false)
{
    QueueCell cell;
    cell.text = text;
    cell.color = color;
    cell.weight = bold ? QFont::Bold : QFont::Medium;
    return cell;
}

// Blank or space-only text turns into a dash at 0.4 opacity. The bold flag applies to real text
// only, so a missing name gets the same dash as any other field.
QueueCell textOrDash(const QString& text, bool bold = false)
{
    if (!text.trimmed().isEmpty())
        return rowsCell(text, {}, bold);
    QueueCell dash = rowsCell(QStringLiteral("—"));
    dash.opacity = kRowsFaded;
    return dash;
}

// Shared by the table and the compact rows, so an entry that is completed or a no-show looks
// dimmed in both.
bool rowsDimmed(const models::QueueEntry& e)
{
    return e.status == models::QueueStatus::completed || e.status == models::QueueStatus::noShow;
}

} // namespace desk_rows_detail

namespace drd = desk_rows_detail;
using widgets::desk::QueueCell;

// First choice of columns, by width alone; the order of the appends is the order on screen. At 800
// px with procedures on and two doctors, it gives number, patient, time, status, fee, procedures,
// outstanding and paid, plus the follow-up on the completed tab. The doctor needs both 1040 px and
// at least two doctors.
QList<DeskColumn> DeskRowBuilder::columnsFor(int w, bool procedures, int doctorCount, bool completedTab)
{
    QList<DeskColumn> c;
    c.append({DeskColumnKind::number, 44, 1, Qt::AlignHCenter});
    if (w >= 920)
        c.append({DeskColumnKind::file, 74, 1, Qt::AlignLeading});
    c.append({DeskColumnKind::patient, std::nullopt, 5, Qt::AlignLeading});
    if (w >= 820)
        c.append({DeskColumnKind::phone, std::nullopt, 3, Qt::AlignLeading});
    if (w >= 700)
        c.append({DeskColumnKind::time, 66, 1, Qt::AlignLeading});
    if (doctorCount >= 2 && w >= 1040)
        c.append({DeskColumnKind::doctor, std::nullopt, 3, Qt::AlignLeading});
    c.append({DeskColumnKind::status, 104, 1, Qt::AlignLeading});
    if (w >= 400)
        c.append({DeskColumnKind::fee, 96, 1, Qt::AlignTrailing});
    if (procedures && w >= 520)
        c.append({DeskColumnKind::procedures, 96, 1, Qt::AlignTrailing});
    // The amount owed is kept at any width as long as procedures are on, unlike their total above.
    if (procedures)
        c.append({DeskColumnKind::outstanding, 96, 1, Qt::AlignTrailing});
    if (w >= 640)
        c.append({DeskColumnKind::paid, 96, 1, Qt::AlignTrailing});
    if (completedTab)
        c.append({DeskColumnKind::followUp, 110, 1, Qt::AlignLeading});
    return c;
}

// Applies the width rules to the controller's present state. A change of tab, of the number of
// doctors or of the procedures setting can alter the result, so it must be fetched again after
// one.
QList<DeskColumn> DeskRowBuilder::columns(int tableWidth) const
{
    return columnsFor(tableWidth, m_desk.proceduresOn(), m_desk.doctorCount(),
                      m_desk.effectiveTab() == DeskTab::completed);
}

// The labels come from the controller's strings at each call, so headers built earlier keep their
// old words until they are built again.
QString DeskRowBuilder::columnLabel(DeskColumnKind kind) const
{
    const l10n::AppStrings& s = m_desk.strings();
    switch (kind) {
    case DeskColumnKind::number: return QStringLiteral("#");
    case DeskColumnKind::file: return s.queueColFile();
    case DeskColumnKind::patient: return s.patientNameLabel();
    case DeskColumnKind::phone: return s.phone();
    case DeskColumnKind::time: return s.appointmentTime();
    case DeskColumnKind::doctor: return s.doctor();
    case DeskColumnKind::status: return s.status();
    case DeskColumnKind::fee: return s.queueColFee();
    case DeskColumnKind::procedures: return s.procedures();
    case DeskColumnKind::outstanding: return s.outstanding();
    case DeskColumnKind::paid: return s.queueColPaid();
    case DeskColumnKind::followUp: return s.followUp();
    }
    return {};
}

// Gives one table column for each one passed in, in the same order, and adds what the table needs
// when even the chosen columns do not fit: a drop order, and room for the name.
QList<widgets::desk::QueueColumn> DeskRowBuilder::tableColumns(const QList<DeskColumn>& columns) const
{
    QList<widgets::desk::QueueColumn> out;
    // What a narrow desk gives up first when 7-digit amounts widen the money columns: the doctor, the phone,
    // the time, then the procedures' total (the side panel shows it) and the file number; then the money.
    const auto dropOrder = [](DeskColumnKind kind) {
        // The lower the number, the sooner the column goes. Number, patient, status and follow-up
        // fall to the default 0 and stand outside the order from 1 to 8.
        switch (kind) {
        case DeskColumnKind::doctor: return 1;
        case DeskColumnKind::phone: return 2;
        case DeskColumnKind::time: return 3;
        case DeskColumnKind::procedures: return 4;
        case DeskColumnKind::file: return 5;
        // Only a narrow desk at the largest text sizes gets this far: the money columns go before the name is
        // cut (the status bar keeps the day's totals, the side panel and the price dialog a patient's own).
        case DeskColumnKind::paid:
            return 6;
        case DeskColumnKind::outstanding:
            return 7;
        case DeskColumnKind::fee:
            return 8;
        default: return 0;
        }
    };
    // The name is what a person looks for in the list: those columns leave before it is cut to a few letters
    // (with the panel docked at 1280 px, the procedures' total goes, which the panel shows for the chosen row).
    constexpr int kNameRoom = 220;
    for (const DeskColumn& c : columns) {
        // The braces fill the fields by position, so this order has to match the declaration of
        // QueueColumn.
        widgets::desk::QueueColumn column{columnLabel(c.kind), c.width, c.flex, c.align, dropOrder(c.kind)};
        if (c.kind == DeskColumnKind::patient)
            column.room = kNameRoom;
        out.append(column);
    }
    return out;
}

// Builds the cell of one entry for one kind of column. The zero-based row matters only for the
// number on the registration tab: row 2 with position 9 shows 3 there and 9 on other tabs. An
// entry without a patient id counts as owing and having paid nothing.
QueueCell DeskRowBuilder::cell(const models::QueueEntry& e, int row, DeskColumnKind kind) const
{
    const ReceptionDeskController& c = m_desk;
    const QString patientId = e.patientId.value_or(QString());
    switch (kind) {
    case DeskColumnKind::number:
        // The registration tab numbers its rows in order, whatever their positions.
        return drd::rowsCell(QString::number(c.effectiveTab() == DeskTab::registration ? row + 1 : e.position), {},
                             true);
    case DeskColumnKind::file:
        return drd::textOrDash(e.patientNumber.value_or(QString()));
    case DeskColumnKind::patient:
        return drd::textOrDash(e.patientName, true);
    case DeskColumnKind::phone:
        return drd::textOrDash(services::ContactService::shown(e.phone));
    case DeskColumnKind::time:
        // The test for blank text is made on the formatted time, not on the stored one.
        return drd::textOrDash(l10n::clockTime(m_desk.strings(), e.appointmentTime.value_or(QString())));
    case DeskColumnKind::doctor:
        return drd::textOrDash(e.doctorName.value_or(QString()));
    case DeskColumnKind::status: {
        QueueCell status = drd::rowsCell(c.statusLabel(e), ReceptionDeskController::statusColor(e));
        // The status is the one table cell drawn as a pill; its colour also serves as the accent
        // of the row.
        status.shape = QueueCell::Shape::pill;
        return status;
    }
    case DeskColumnKind::fee: {
        const std::optional<double> amount = c.visitMoney(e);
        QueueCell fee = drd::rowsCell(c.feeText(e), {}, true);
        // A missing amount, or one of zero or less, fades the fee but keeps its text. compactRows
        // reads this opacity back to fade its own fee, so the two belong together.
        if (!amount || *amount <= 0)
            fee.opacity = drd::kRowsFaded;
        return fee;
    }
    case DeskColumnKind::procedures: {
        const double total = c.proceduresTotalOf(patientId);
        // Totals of zero or less become the faded dash, as do the owed and paid amounts below.
        return total > 0 ? drd::rowsCell(c.money(total), AppColors::secondary, true) : drd::textOrDash({});
    }
    case DeskColumnKind::outstanding: {
        const double owed = patientId.isEmpty() ? 0 : c.outstandingOf(patientId);
        return owed > 0 ? drd::rowsCell(c.money(owed), drd::kRowsRed, true) : drd::textOrDash({});
    }
    case DeskColumnKind::paid: {
        const double paid = patientId.isEmpty() ? 0 : c.paidBy(patientId);
        return paid > 0 ? drd::rowsCell(c.money(paid), drd::kRowsGreen, true) : drd::textOrDash({});
    }
    case DeskColumnKind::followUp: {
        const std::optional<models::Booking> next = c.nextFollowUp(patientId);
        return next ? drd::rowsCell(utils::showStoredDay(next->date), AppColors::primary, true) : drd::textOrDash({});
    }
    }
    return {};
}

// Builds the rows in the list's order, with one cell per given column, so the cell at index 2
// belongs to the column at index 2.
QList<widgets::desk::QueueRowData> DeskRowBuilder::tableRows(const QList<DeskColumn>& columns) const
{
    QList<widgets::desk::QueueRowData> rows;
    // The local list keeps the entries alive for the whole loop, which works with references into
    // it.
    const QList<models::QueueEntry> list = m_desk.currentList();
    rows.reserve(list.size());
    for (int r = 0; r < list.size(); ++r) {
        const models::QueueEntry& e = list.at(r);
        // The cells start out empty in the second field and are filled below. The invalid colour
        // at the end stands for a row without a follow-up shade.
        widgets::desk::QueueRowData row{e.id, {}, ReceptionDeskController::statusColor(e), drd::rowsDimmed(e),
                                        e.followUp ? drd::kRowsFollowUpShade : QColor()};
        row.cells.reserve(columns.size());
        for (const DeskColumn& c : columns)
            row.cells.append(cell(e, r, c.kind));
        rows.append(row);
    }
    return rows;
}

// Builds the narrow form of the same list: a badge with the number, the name with its status, a
// line of details, and the fee with any debt under it.
QList<widgets::desk::QueueCompactRow> DeskRowBuilder::compactRows() const
{
    QList<widgets::desk::QueueCompactRow> rows;
    const QList<models::QueueEntry> list = m_desk.currentList();
    rows.reserve(list.size());
    for (int r = 0; r < list.size(); ++r) {
        const models::QueueEntry& e = list.at(r);
        widgets::desk::QueueCompactRow row;
        row.id = e.id;
        row.accent = ReceptionDeskController::statusColor(e);
        row.dimmed = drd::rowsDimmed(e);
        row.background = e.followUp ? drd::kRowsFollowUpShade : QColor();
        // Takes only the text from the table's number cell, so both forms number alike, and gives
        // it the status colour and a badge shape.
        QueueCell leading = QueueCell::bold(cell(e, r, DeskColumnKind::number).text, row.accent);
        leading.shape = QueueCell::Shape::badge;
        row.leading = leading;
        row.title = QueueCell::bold(e.patientName);
        row.title.after = m_desk.statusLabel(e);
        row.title.afterColor = row.accent;
        QStringList bits;
        // The order in the braces is the order on screen. Blank values are left out, so no
        // separator is left without a neighbour: number 12, no phone and the time 10:30 read "12
        // ·  10:30". The doctor is added only when there is more than one.
        for (const QString& v : {e.patientNumber.value_or(QString()), e.phone, e.appointmentTime.value_or(QString()),
                                 m_desk.doctorCount() > 1 ? e.doctorName.value_or(QString()) : QString()}) {
            if (!v.trimmed().isEmpty())
                bits << v;
        }
        const std::optional<models::Booking> next = m_desk.nextFollowUp(e.patientId.value_or(QString()));
        // The next follow-up is mentioned only once the visit is completed, like the table's
        // column, which exists only on the completed tab.
        if (e.status == models::QueueStatus::completed && next)
            bits << m_desk.strings().followUp() + QStringLiteral(": ") + utils::showStoredDay(next->date);
        if (!bits.isEmpty())
            row.subtitle = bits.join(QStringLiteral("  ·  "));
        const QueueCell fee = cell(e, r, DeskColumnKind::fee);
        // A dash fills a table cell, but on a compact row it would only be clutter, so it becomes
        // empty text.
        row.trailing = QueueCell::bold(fee.text == QStringLiteral("—") ? QString() : fee.text);
        // Any fading of the table's fee, there 0.4, turns into 0.5 here; a full-strength fee stays
        // at 1.
        row.trailing.opacity = fee.opacity < 1.0 ? 0.5 : 1.0;
        const double owed = m_desk.outstandingOf(e.patientId.value_or(QString()));
        // The debt is added under the fee only when something is owed, whatever the fee itself
        // shows.
        if (owed > 0) {
            row.trailing.below = m_desk.money(owed);
            row.trailing.belowColor = drd::kRowsRed;
        }
        rows.append(row);
    }
    return rows;
}

} // namespace screens
