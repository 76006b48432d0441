#pragma once

#include "models/patient.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace widgets {

// Patients as the patients page and the picker list them, in the order given, with an optional last row that
// offers more (load more while browsing, more results while searching). Rows are painted by
// PatientRowDelegate; no widget is made per row.
class PatientListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PatientIdRole = Qt::UserRole + 1,
        PhoneRole,
        PatientNumberRole,
        InitialsRole,
        IsMoreRowRole,   // the last row that asks for more
        LoadingMoreRole, // on the more row: a step that loads more runs
    };

    explicit PatientListModel(QObject* parent = nullptr);

    const QList<models::Patient>& patients() const { return m_patients; }
    void setPatients(QList<models::Patient> patients);
    // Adds the patients whose ids are not listed yet (repeats within the list given are dropped too);
    // answers how many were added.
    int appendNew(const QList<models::Patient>& patients);
    models::Patient patientAt(int row) const { return m_patients.value(row); }
    bool isMoreRow(int row) const { return m_hasMoreRow && row == int(m_patients.size()); }

    bool hasMoreRow() const { return m_hasMoreRow; }
    void setMoreRow(bool shown, bool loadingMore);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<models::Patient> m_patients;
    QSet<QString> m_ids;
    bool m_hasMoreRow = false;
    bool m_loadingMore = false;
};

} // namespace widgets
