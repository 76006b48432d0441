/*
 * Holds the patients for a list view, each id once, followed by an optional extra row that offers
 * more. setPatients() replaces everything in a model reset, while appendNew() and setMoreRow()
 * announce just the rows they touch. The extra row is not stored in m_patients: its index is
 * m_patients.size(), so it moves along whenever the list grows or is replaced.
 */
#include "widgets/patients/patient_list_model.h"

#include "services/patients/contact_service.h"

namespace widgets {

PatientListModel::PatientListModel(QObject* parent) : QAbstractListModel(parent) {}

void PatientListModel::setPatients(QList<models::Patient> patients)
{
    beginResetModel();
    m_patients.clear();
    m_ids.clear();
    m_patients.reserve(patients.size());
    for (models::Patient& patient : patients) {
        if (!m_ids.contains(patient.id)) {
            // The id is read before the move below empties the patient. The first of equal ids
            // stays: A, B, A gives A, B.
            m_ids.insert(patient.id);
            m_patients.append(std::move(patient));
        }
    }
    endResetModel();
}

int PatientListModel::appendNew(const QList<models::Patient>& patients)
{
    // New patients are collected first because beginInsertRows needs the exact range before the
    // list changes. With 50 listed and 48 of the 50 given being new, that is rows 50 to 97, and a
    // more row shifts from 50 to 98.
    QList<models::Patient> fresh;
    QSet<QString> seen;
    for (const models::Patient& patient : patients) {
        if (m_ids.contains(patient.id) || seen.contains(patient.id))
            continue;
        seen.insert(patient.id);
        fresh.append(patient);
    }
    // An empty range must not be announced: its last row would lie before its first.
    if (fresh.isEmpty())
        return 0;
    const int first = int(m_patients.size());
    beginInsertRows(QModelIndex(), first, first + int(fresh.size()) - 1);
    for (models::Patient& patient : fresh) {
        m_ids.insert(patient.id);
        m_patients.append(std::move(patient));
    }
    endInsertRows();
    return int(fresh.size());
}

void PatientListModel::setMoreRow(bool shown, bool loadingMore)
{
    const int row = int(m_patients.size());
    if (shown != m_hasMoreRow) {
        if (shown) {
            beginInsertRows(QModelIndex(), row, row);
            m_hasMoreRow = true;
            m_loadingMore = loadingMore;
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), row, row);
            m_hasMoreRow = false;
            m_loadingMore = false;
            endRemoveRows();
        }
        return;
    }
    if (shown && loadingMore != m_loadingMore) {
        m_loadingMore = loadingMore;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {LoadingMoreRole});
    }
}

int PatientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_patients.size()) + (m_hasMoreRow ? 1 : 0);
}

QVariant PatientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    // Tested before the range check below, which would turn this row away because its index equals
    // the size.
    if (isMoreRow(row)) {
        if (role == IsMoreRowRole)
            return true;
        if (role == LoadingMoreRole)
            return m_loadingMore;
        return {};
    }
    if (row < 0 || row >= int(m_patients.size()))
        return {};
    const models::Patient& patient = m_patients.at(row);
    switch (role) {
    case Qt::DisplayRole:
        return patient.fullName;
    case PatientIdRole:
        return patient.id;
    case PhoneRole:
        return services::ContactService::shown(patient.phone);
    case PatientNumberRole:
        return patient.patientNumber;
    case InitialsRole:
        return patient.initials();
    case IsMoreRowRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags PatientListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Disabled while a step runs, and enabled again once setMoreRow() clears m_loadingMore.
    if (isMoreRow(index.row()) && m_loadingMore)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

} // namespace widgets
