#pragma once

#include <QString>
#include <QStringList>

namespace services {

// Everything a clinic stores, named once: every collection at the top of its database, and every
// collection kept under a document (by its own id: "items" are a visit's, "settings" a staff record's).
// The backup holds exactly these and the restore takes exactly these back, so a service that starts writing
// a collection names it here first; the backup's tests fail for a stored collection missing from the list.
// The order is the backup file's: a parent collection comes before what is kept under its documents.
namespace ClinicCollections {

// patients, payments, ..., in the backup's order.
const QStringList& topLevel();
// visits, items, ..., attachments, settings: each read as one collection group.
const QStringList& nested();
// Whether a document path lies in one of them.
bool holds(const QString& documentPath);

} // namespace ClinicCollections

} // namespace services
