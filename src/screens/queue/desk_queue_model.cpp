/*
 * Presents the reception desk controller's current list as a Qt table model. The controller's
 * change signal and a new table width both lead to rebuild, which takes a copy of the entries and
 * chooses the columns within one model reset. Views then pull each value through data, which has
 * cell compose it and the column list say how to align it. The entries are therefore a snapshot
 * from the last rebuild, while labels and amounts are asked from the controller each time a cell
 * is read.
 */
#include "screens/queue/desk_queue_model.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "screens/queue/reception_desk_controller.h"
#include "utils/date_helpers.h"

#include <QFont>

namespace screens {

namespace desk_model_detail {

// fromRgba takes the top byte as alpha, so FF here means opaque; 0xFFC62828 is red 198, green 40,
// blue 40.
const QColor kRed = QColor::fromRgba(0xFFC62828);
const QColor kGreen = QColor::fromRgba(0xFF2E7D32);

// Text of spaces alone counts as missing and becomes a faded dash. Other text is passed on as it
// is, untrimmed.
DeskCell textOrDash(const QString& text)
{
    if (text.trimmed().isEmpty())
        return DeskCell{QStringLiteral("—"), {}, false, true, false};
    return DeskCell{text, {}, false, false, false};
}

} // namespace desk_model_detail

namespace dmd = desk_model_detail;

// The first rebuild runs at once, so the model has its rows and columns before the controller
// signals anything.
DeskQueueModel::DeskQueueModel(ReceptionDeskController* controller, QObject* parent)
    : QAbstractTableModel(parent), m_controller(controller)
{
    connect(controller, &ReceptionDeskController::changed, this, &DeskQueueModel::rebuild);
    rebuild();
}

// Chooses columns by width, in the order they appear on screen. At 600 px with procedures on and
// outside the completed tab, the result is number, patient, status, fee, procedures and
// outstanding. A column has either a fixed width or, with nullopt, a flexible share.
QList<DeskColumn> DeskQueueModel::columnsFor(int w, bool procedures, int doctorCount, bool completedTab)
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
    // Unlike the procedures' total, what is owed has no minimum width and stays on the narrowest
    // table.
    if (procedures)
        c.append({DeskColumnKind::outstanding, 96, 1, Qt::AlignTrailing});
    if (w >= 640)
        c.append({DeskColumnKind::paid, 96, 1, Qt::AlignTrailing});
    if (completedTab)
        c.append({DeskColumnKind::followUp, 110, 1, Qt::AlignLeading});
    return c;
}

void DeskQueueModel::setTableWidth(int width)
{
    // A reset costs the views their selection, so an unchanged width must not cause one.
    if (width == m_width)
        return;
    m_width = width;
    rebuild();
}

// Entries, columns and the tab flag have to change together between the begin and end calls,
// because data combines them by index.
void DeskQueueModel::rebuild()
{
    beginResetModel();
    // The guarded pointer turns null once the controller is destroyed. The old rows then stay in
    // place, but their cells come back empty.
    if (m_controller) {
        m_entries = m_controller->currentList();
        const DeskTab tab = m_controller->effectiveTab();
        m_registrationTab = tab == DeskTab::registration;
        m_columns = columnsFor(m_width, m_controller->proceduresOn(), m_controller->doctorCount(),
                               tab == DeskTab::completed);
    }
    endResetModel();
}

// Finds the row of the first entry with this id, or -1 when the current tab does not list it.
int DeskQueueModel::rowOf(const QString& entryId) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == entryId)
            return i;
    }
    return -1;
}

QString DeskQueueModel::columnLabel(DeskColumnKind kind) const
{
    if (!m_controller)
        return {};
    const l10n::AppStrings& s = m_controller->strings();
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
    // Reached only by a value outside the enum, since the switch covers every kind.
    return {};
}

// Composes one cell, and gives an empty one for a row out of range or a missing controller. An
// entry without a patient id owes nothing and has paid nothing here, and the controller is not
// asked for those two amounts.
DeskCell DeskQueueModel::cell(int row, DeskColumnKind kind) const
{
    if (!m_controller || row < 0 || row >= m_entries.size())
        return {};
    const ReceptionDeskController& c = *m_controller;
    const models::QueueEntry& e = m_entries.at(row);
    const QString patientId = e.patientId.value_or(QString());
    switch (kind) {
    case DeskColumnKind::number:
        // On the registration tab the rows are counted from 1, elsewhere the entry's own position
        // shows. The third row with position 7 reads 3 there and 7 on the other tabs.
        return DeskCell{QString::number(m_registrationTab ? row + 1 : e.position), {}, true, false, false};
    case DeskColumnKind::file:
        return dmd::textOrDash(e.patientNumber.value_or(QString()));
    case DeskColumnKind::patient: {
        DeskCell cell = dmd::textOrDash(e.patientName);
        cell.bold = true;
        return cell;
    }
    case DeskColumnKind::phone:
        return dmd::textOrDash(e.phone);
    case DeskColumnKind::time:
        return dmd::textOrDash(e.appointmentTime.value_or(QString()));
    case DeskColumnKind::doctor:
        return dmd::textOrDash(e.doctorName.value_or(QString()));
    case DeskColumnKind::status:
        return DeskCell{c.statusLabel(e), ReceptionDeskController::statusColor(e), false, false, true};
    case DeskColumnKind::fee: {
        const std::optional<double> amount = c.visitMoney(e);
        // The fee keeps its text even without an amount; a missing amount, or one of zero or less,
        // only fades it.
        return DeskCell{c.feeText(e), {}, true, !amount || *amount <= 0, false};
    }
    case DeskColumnKind::procedures: {
        const double total = c.proceduresTotalOf(patientId);
        // Zero or less shows as a dash, so that real amounts stand out in the column; the owed and
        // paid columns do the same.
        if (total <= 0)
            return dmd::textOrDash({});
        return DeskCell{c.money(total), AppColors::secondary, true, false, false};
    }
    case DeskColumnKind::outstanding: {
        const double owed = patientId.isEmpty() ? 0 : c.outstandingOf(patientId);
        if (owed <= 0)
            return dmd::textOrDash({});
        return DeskCell{c.money(owed), dmd::kRed, true, false, false};
    }
    case DeskColumnKind::paid: {
        const double paid = patientId.isEmpty() ? 0 : c.paidBy(patientId);
        if (paid <= 0)
            return dmd::textOrDash({});
        return DeskCell{c.money(paid), dmd::kGreen, true, false, false};
    }
    case DeskColumnKind::followUp: {
        const std::optional<models::Booking> next = c.nextFollowUp(patientId);
        if (!next)
            return dmd::textOrDash({});
        return DeskCell{utils::showStoredDay(next->date), AppColors::primary, true, false, false};
    }
    }
    return {};
}

int DeskQueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int DeskQueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Works in two steps: roles that concern the whole row are answered from the entry alone, whatever
// the column, and only the remaining ones have a cell composed.
QVariant DeskQueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size() || index.column() >= m_columns.size())
        return {};
    const models::QueueEntry& e = m_entries.at(index.row());
    switch (role) {
    case EntryIdRole:
        return e.id;
    case AccentRole:
        return ReceptionDeskController::statusColor(e);
    case DimmedRole:
        return e.status == models::QueueStatus::completed || e.status == models::QueueStatus::noShow;
    case RowBackgroundRole:
        // The alpha 0x24 is 36 of 255, about 14 percent, a light tint of green. Other rows return
        // an invalid colour, meaning no shade.
        return e.followUp ? QColor::fromRgba(0x242E7D32) : QColor();
    default:
        break;
    }
    const DeskColumn& column = m_columns.at(index.column());
    const DeskCell cell = this->cell(index.row(), column.kind);
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ForegroundRole:
        // An empty variant leaves the choice to the view's default text colour, where an invalid
        // QColor would still be a value.
        return cell.color.isValid() ? QVariant(cell.color) : QVariant();
    case Qt::TextAlignmentRole:
        // Adds vertical centring to the column's own alignment; as a plain int it can be read by
        // views that convert the role's value to a number.
        return (column.align | Qt::AlignVCenter).toInt();
    case BoldRole:
        return cell.bold;
    case FadedRole:
        return cell.faded;
    case PillRole:
        return cell.pill;
    default:
        return {};
    }
}

// Only the horizontal header has labels. They are looked up by position in the same column list as
// the cells, so the two stay in step.
QVariant DeskQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return columnLabel(m_columns.at(section).kind);
}

} // namespace screens
