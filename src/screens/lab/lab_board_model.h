#pragma once

#include "models/lab_clinic.h"
#include "models/lab_test.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>

namespace screens {

// One order of the lab board with the clinic it came from.
struct LabBoardEntry {
    models::LabClinic clinic;
    models::LabTest test;
};

// The cards of the lab board. Result thumbnails are fetched once each, when a card first asks for one.
class LabBoardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<LabBoardEntry> entries);
    const LabBoardEntry& entryAt(int row) const { return m_entries.at(row); }
    const QList<LabBoardEntry>& entries() const { return m_entries; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The first result picture of the test, or none.
    static QString thumbnailAddress(const models::LabTest& test);
    // The loaded thumbnail, or a null pixmap while it loads (the first call starts the fetch).
    QPixmap thumbnail(const QString& address) const;

private:
    void fetch(QString address) const;

    QList<LabBoardEntry> m_entries;
    mutable QHash<QString, QPixmap> m_thumbnails;
    mutable QSet<QString> m_requested;
};

} // namespace screens
