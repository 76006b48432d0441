#pragma once

#include "models/visit.h"
#include "models/vital_signs.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/live_stream.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace services {

// What the visit store hands to the image pipeline and the attachments of the patient record. Both live
// with the patient services; a store without them uploads nothing and removes no attachments.
struct VisitStoreHooks {
    // Compresses the PNG of a handwritten item, uploads it into the folder and answers its address.
    std::function<QCoro::Task<std::optional<QString>>(QByteArray png, QString baseName, QString folder)> uploadDrawing;
    // Removes the attachments of one visit; never fails (logs its own trouble).
    std::function<QCoro::Task<void>(QString patientId, QString visitId)> removeAttachments;
    // Told the size of every item batch once it committed (tests and benchmarks).
    std::function<void(int writes)> batchCommitted;
    // Awaited after each read of a visit's items, before the reader has them (tests place another window's
    // save between a read and the write made from it).
    std::function<QCoro::Task<void>(QString patientId, QString visitId)> itemsRead;
};

// What a writer read of a visit before making what it writes over it.
struct VisitContent {
    QList<models::VisitItem> items;
    std::optional<models::VitalSigns> vitals;
};

// The same readings (none and none are the same).
bool sameVitalSigns(const std::optional<models::VitalSigns>& a, const std::optional<models::VitalSigns>& b);

// The only writer of visit documents (patients/{id}/visits/{visitId}) and their item documents
// (.../items/{itemId}). A patient has at most one ordinary visit per local calendar day, under the id
// "daily_" + the day; old records scanned from paper get generated ids. Items live as documents of their
// own and, while small enough, as a copy embedded in the visit, so that reading a visit needs no second query.
//
// A plain object over the database handle; every operation keeps its own copies, so the object may go away
// while one runs. Database failures reach the caller unless an operation says otherwise.
class VisitService {
public:
    static constexpr int kItemBatchSize = 450;
    static constexpr qint64 kEmbeddedLimitBytes = 512000;

    explicit VisitService(cloud::Database database, VisitStoreHooks hooks = {});

    static QString dailyVisitId(const QDateTime& at);

    // Raises VisitAlreadyExistsToday (nothing written) when the patient has a visit on the day of at.
    QCoro::Task<models::Visit> createVisit(QString doctorId, QString patientId, QList<models::VisitItem> items,
                                           std::optional<models::VitalSigns> vitals,
                                           std::optional<QDateTime> at = std::nullopt) const;
    QCoro::Task<void> updateVisit(QString patientId, QString visitId, cloud::ValueMap fields) const;
    // Safe to run again on the same visit after any failure: it converges on the given items. Made from what
    // was read earlier (expected), it writes only while the visit still holds those items and vital signs, and
    // raises VisitItemsChanged (nothing written) when another writer came between. A change that fits one
    // commit is written whole, visitFields (other fields of the visit) with it.
    QCoro::Task<void> replaceVisitItems(QString patientId, QString visitId, QList<models::VisitItem> items,
                                        std::optional<VisitContent> expected = std::nullopt,
                                        cloud::ValueMap visitFields = {}) const;
    QCoro::Task<void> deleteVisitItems(QString patientId, QString visitId) const;

    QCoro::Task<QList<models::VisitItem>> itemsFor(models::Visit visit) const;
    QCoro::Task<QList<models::VisitItem>> getVisitItems(QString patientId, QString visitId) const;
    QCoro::Task<std::optional<models::Visit>> getVisit(QString patientId, QString visitId) const;
    // The visit as it changes (none while it does not exist). A change of its items ends with a write of the
    // visit itself, so each new value follows a whole change.
    cloud::LiveStream<std::optional<models::Visit>> watchVisit(const QString& patientId, const QString& visitId) const;
    // That the patient's visits changed, in any window: for a screen that reads them again.
    cloud::LiveStream<cloud::ResultChanged> visitChanges(const QString& patientId) const;
    QCoro::Task<QList<models::Visit>> getVisits(QString patientId, std::optional<int> limit = std::nullopt) const;
    QCoro::Task<std::optional<models::Visit>> getVisitForDay(QString patientId, QDateTime day) const;
    QCoro::Task<qint64> countVisits(QString patientId) const;
    // Every patient's visits of the days from..to; never fails (an error is logged, the answer is empty).
    QCoro::Task<QList<models::Visit>> getVisitsForRange(QDate from, QDate to) const;
    // One page of the same visits in date order, after `after` (the last of the previous page, none for the
    // first); a failure reaches the caller. Readers of a long period page through it instead of holding it.
    // With fields, the visits hold only those (none: whole visits).
    struct VisitPage {
        QList<models::Visit> visits;
        std::optional<cloud::DocumentSnapshot> last; // none when this was the last page
    };
    QCoro::Task<VisitPage> _readVisitsPage(QDate from, QDate to, int pageSize,
                                           std::optional<cloud::DocumentSnapshot> after, QStringList fields = {}) const;

    // Attachments first, then the item documents, then the visit.
    QCoro::Task<void> deleteVisit(QString patientId, QString visitId) const;
    QCoro::Task<models::Visit> createOldRecordVisit(QString doctorId, QDateTime visitDate, QStringList imageUrls,
                                                    std::optional<QString> notes, QString patientId,
                                                    QString itemTitle) const;
    QCoro::Task<std::optional<QString>> uploadItemDrawing(QString patientId, QString baseName, QByteArray png) const;

    // The bytes an item takes in the embedded array: its encoded form, every field counted.
    static qint64 embeddedSizeOf(const models::VisitItem& item);
    // The embedded array of the items, or nothing when they would outgrow the visit document.
    static std::optional<cloud::ValueList> _embeddedItems(const QList<models::VisitItem>& items);

private:
    cloud::CollectionRef visitsOf(const QString& patientId) const;
    cloud::CollectionRef itemsOf(const QString& patientId, const QString& visitId) const;
    QCoro::Task<void> _writeVisitItems(QString patientId, QString visitId, QList<models::VisitItem> items) const;

    cloud::Database m_database;
    VisitStoreHooks m_hooks;
};

// The latest ordinary (not old-record) visit of the local calendar day of day; nothing when none.
std::optional<models::Visit> visitRecordedOnDay(const QList<models::Visit>& visits, const QDateTime& day);

} // namespace services
