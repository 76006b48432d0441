/*
 * Supplies the clinic's list of procedures: its own entries from one settings document, completed
 * in the dental edition with a built-in list. Reads for pickers go through a cache shared by the
 * whole process, while reads for editing always ask the database and refill that cache. Saving
 * checks the role and the codes, then compares and writes inside a transaction, and finally
 * empties the cache so that the next read sees the new list. Entries are matched by their code
 * throughout, so codes have to stay unique and stable.
 */
#include "services/treatments/treatment_service.h"

#include "branding/app_vertical.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/set_options.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"

#include <QDebug>
#include <QRegularExpression>
#include <stdexcept>

using models::DentalProcedure;

namespace services {

namespace treatment_catalog_detail {

// The window's one copy of the merged catalogue, shared by every service instance.
struct CatalogCache {
    // Holds the merged list with inactive entries included, so one copy serves both kinds of
    // request. No value means nothing is cached, whereas an empty list is a valid cached result.
    std::optional<QList<DentalProcedure>> entries;
    // Set together with the entries; an invalid time makes getCatalog read again.
    QDateTime storedAt;
    // Empty unless a test sets it, in which case catalogNow asks it instead of the system clock.
    std::function<QDateTime()> clock;
};

CatalogCache& catalogCache()
{
    static CatalogCache cache;
    return cache;
}

QDateTime catalogNow()
{
    const CatalogCache& cache = catalogCache();
    return cache.clock ? cache.clock() : QDateTime::currentDateTime();
}

// Keeps the order of the entries, so pickers and editors list them alike.
QList<DentalProcedure> filtered(const QList<DentalProcedure>& entries, bool includeInactive)
{
    if (includeInactive)
        return entries;
    QList<DentalProcedure> active;
    for (const DentalProcedure& p : entries) {
        if (p.active)
            active.append(p);
    }
    return active;
}

// The clinic's own entries of the stored document; a malformed document fails rather than reading as empty.
QList<DentalProcedure> clinicEntriesOf(const cloud::DocumentSnapshot& doc)
{
    // A missing document and missing or null items all mean that the clinic has no entries of its
    // own yet, which is not an error.
    QList<DentalProcedure> entries;
    if (!doc.exists())
        return entries;
    const std::optional<cloud::Value> items = doc.get(QStringLiteral("items"));
    if (!items || items->isNull())
        return entries;
    // Throwing matters to both users: getCatalog falls back to the built-in list, and saveCatalog
    // refuses to write over a document it cannot read.
    if (!items->isArray())
        throw std::runtime_error("items is not a list");
    for (const cloud::Value& item : items->toList()) {
        // Elements that are not maps are skipped one by one and do not make the whole list fail.
        if (item.isMap())
            entries.append(DentalProcedure::fromMap(item.toMap()));
    }
    return entries;
}

// Gives the form in which entries are stored. saveCatalog also compares lists in this form, so a
// difference in any field that toMap writes, or in the order, counts as a change.
cloud::ValueList mapsOf(const QList<DentalProcedure>& entries)
{
    cloud::ValueList list;
    for (const DentalProcedure& p : entries)
        list.append(p.toMap());
    return list;
}

// Sets the code and the name only; every other field keeps the default of DentalProcedure.
DentalProcedure builtIn(const char* code, const char* name)
{
    DentalProcedure p;
    p.code = QString::fromLatin1(code);
    p.name = QString::fromLatin1(name);
    return p;
}

} // namespace treatment_catalog_detail

namespace tcat = treatment_catalog_detail;

// Built once, on the first call, and returned by reference to the same list afterwards.
const QList<DentalProcedure>& TreatmentService::builtInProcedures()
{
    static const QList<DentalProcedure> list = [] {
        // The code is the identity of a row, the name only its label. Changing a code here would
        // make a clinic entry saved under the old code stop replacing the row, and both would then
        // be listed.
        const std::pair<const char*, const char*> rows[] = {
        {"consultation", "Consultation"},
        {"oral_exam", "Comprehensive oral examination"},
        {"periodic_exam", "Periodic oral examination"},
        {"emergency_exam", "Emergency examination"},
        {"periodontal_exam", "Periodontal examination"},
        {"oral_cancer_screening", "Oral cancer screening"},
        {"xray", "Intraoral dental X-ray"},
        {"bitewing_xray", "Bitewing X-ray"},
        {"periapical_xray", "Periapical X-ray"},
        {"panoramic_xray", "Panoramic X-ray"},
        {"cephalometric_xray", "Cephalometric X-ray"},
        {"cbct", "CBCT scan"},
        {"intraoral_photo", "Intraoral photographs"},
        {"digital_scan", "Digital intraoral scan"},
        {"impression", "Dental impression"},
        {"scaling_polishing", "Scaling and polishing"},
        {"prophylaxis", "Dental cleaning"},
        {"fluoride", "Fluoride treatment"},
        {"sealant", "Dental sealant"},
        {"oral_hygiene_instruction", "Oral hygiene instruction"},
        {"desensitization", "Tooth desensitization"},
        {"silver_diamine_fluoride", "Silver diamine fluoride"},
        {"composite_filling", "Composite filling"},
        {"amalgam_filling", "Amalgam filling"},
        {"glass_ionomer_filling", "Glass ionomer filling"},
        {"temporary_filling", "Temporary filling"},
        {"inlay", "Dental inlay"},
        {"onlay", "Dental onlay"},
        {"core_buildup", "Core buildup"},
        {"post_and_core", "Post and core"},
        {"root_canal", "Root canal treatment"},
        {"anterior_root_canal", "Anterior root canal"},
        {"premolar_root_canal", "Premolar root canal"},
        {"molar_root_canal", "Molar root canal"},
        {"retreatment", "Root canal retreatment"},
        {"pulpectomy", "Pulpectomy"},
        {"pulpotomy", "Pulpotomy"},
        {"pediatric_pulpotomy", "Pediatric pulpotomy"},
        {"apexification", "Apexification"},
        {"apicoectomy", "Apicoectomy"},
        {"deep_scaling", "Deep scaling"},
        {"root_planing", "Root planing"},
        {"periodontal_maintenance", "Periodontal maintenance"},
        {"gingivectomy", "Gingivectomy"},
        {"periodontal_surgery", "Periodontal surgery"},
        {"periodontal_graft", "Gum graft"},
        {"simple_extraction", "Simple extraction"},
        {"surgical_extraction", "Surgical extraction"},
        {"wisdom_tooth_extraction", "Wisdom tooth extraction"},
        {"incision_drainage", "Incision and drainage"},
        {"bone_graft", "Bone graft"},
        {"socket_preservation", "Socket preservation"},
        {"crown", "Dental crown"},
        {"temporary_crown", "Temporary crown"},
        {"recement_crown", "Crown recementation"},
        {"veneer", "Dental veneer"},
        {"bridge", "Dental bridge"},
        {"bridge_repair", "Bridge repair"},
        {"denture", "Complete denture"},
        {"partial_denture", "Partial denture"},
        {"denture_reline", "Denture reline"},
        {"denture_repair", "Denture repair"},
        {"implant", "Dental implant placement"},
        {"implant_abutment", "Implant abutment"},
        {"implant_crown", "Implant crown"},
        {"implant_maintenance", "Implant maintenance"},
        {"whitening", "Teeth whitening"},
        {"internal_bleaching", "Internal tooth bleaching"},
        {"bonding", "Cosmetic bonding"},
        {"stainless_steel_crown", "Stainless steel crown"},
        {"space_maintainer", "Space maintainer"},
        {"orthodontic_consultation", "Orthodontic consultation"},
        {"orthodontic_braces", "Orthodontic braces"},
        {"orthodontic_adjustment", "Orthodontic adjustment"},
        {"clear_aligner", "Clear aligner treatment"},
        {"orthodontic_retainer", "Orthodontic retainer"},
        {"night_guard", "Night guard"},
        {"tmj_splint", "TMJ splint"},
        {"biopsy", "Oral biopsy"},
        {"emergency_treatment", "Emergency treatment"},
        };
        QList<DentalProcedure> built;
        for (const auto& row : rows)
            built.append(tcat::builtIn(row.first, row.second));
        return built;
    }();
    return list;
}

// Clinic entries come first, in their own order, followed by the built-in ones whose code the
// clinic does not use. If the clinic has its own "crown", the built-in "crown" is left out. An
// inactive clinic entry hides its built-in row too, which is how a standard procedure can be
// switched off. Outside the dental edition nothing is added.
QList<DentalProcedure> TreatmentService::mergeDentalCatalog(const QList<DentalProcedure>& clinicEntries)
{
    if (!Vertical::isDental())
        return clinicEntries;
    QSet<QString> codes;
    for (const DentalProcedure& p : clinicEntries)
        codes.insert(p.code);
    QList<DentalProcedure> merged = clinicEntries;
    for (const DentalProcedure& p : builtInProcedures()) {
        if (!codes.contains(p.code))
            merged.append(p);
    }
    return merged;
}

cloud::DocumentRef TreatmentService::_catalogDoc() const
{
    return m_database.doc(QStringLiteral("clinic_settings/dental_procedures"));
}

// Skips the cache and lets failures reach the caller, so an editor never starts from a fallback
// list and saves it.
QCoro::Task<QList<DentalProcedure>> TreatmentService::getCatalogForEditing() const
{
    const cloud::DocumentRef ref = _catalogDoc();
    const cloud::DocumentSnapshot doc = co_await ref.get();
    const QList<DentalProcedure> merged = mergeDentalCatalog(tcat::clinicEntriesOf(doc));
    // Reached only after a successful read; a failed one leaves the earlier cache as it was.
    tcat::CatalogCache& cache = tcat::catalogCache();
    cache.entries = merged;
    cache.storedAt = tcat::catalogNow();
    co_return merged;
}

cloud::LiveStream<cloud::DocumentSnapshot> TreatmentService::catalogChanges() const
{
    return cloud::snapshotStream(_catalogDoc());
}

QCoro::Task<QList<DentalProcedure>> TreatmentService::getCatalog(bool includeInactive) const
{
    const tcat::CatalogCache& cache = tcat::catalogCache();
    // The age is compared in milliseconds and has to be below the limit, so a list exactly
    // catalogCacheSeconds old is read again. The product is computed in 64 bits.
    if (cache.entries && cache.storedAt.isValid()
        && cache.storedAt.msecsTo(tcat::catalogNow()) < qint64(catalogCacheSeconds) * 1000)
        co_return tcat::filtered(*cache.entries, includeInactive);
    try {
        // Also refills the cache, so calls that follow within the time limit need no request.
        const QList<DentalProcedure> merged = co_await getCatalogForEditing();
        co_return tcat::filtered(merged, includeInactive);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] getCatalog failed: ") + QString::fromUtf8(error.what());
        // Pickers still offer the built-in procedures; this list is never cached, so it is never saved.
        co_return Vertical::isDental() ? tcat::filtered(builtInProcedures(), includeInactive) : QList<DentalProcedure>();
    }
}

// Replaces the whole stored list with the given entries. basedOn is the list the editor started
// from; without it the check for changes made meanwhile is left out.
QCoro::Task<void> TreatmentService::saveCatalog(QList<DentalProcedure> entries,
                                                std::optional<QList<DentalProcedure>> basedOn) const
{
    // The coroutine works on its own copy, so it does not depend on this service object still
    // existing after a suspension.
    const TreatmentService self = *this;
    const SignedInStaff staff(self.m_database);
    const models::AppUser user = co_await staff.acting();
    // Comes before the entries are looked at and before the transaction begins.
    SignedInStaff::check(user.isAdmin(), QStringLiteral("Only administrators change the procedure catalogue."));
    QSet<QString> codes;
    for (const DentalProcedure& p : entries) {
        // An empty code is reported as a duplicate as well, since neither could be told apart in
        // the merged list.
        if (p.code.isEmpty() || codes.contains(p.code))
            throw StateError(QStringLiteral("duplicate_code"));
        codes.insert(p.code);
    }
    const cloud::DocumentRef ref = self._catalogDoc();
    const cloud::ValueList items = tcat::mapsOf(entries);
    // A coroutine lambda reads its captures from the lambda object, so the function is kept in a
    // local variable that lives until the awaited transaction has ended.
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body =
        [ref, items, basedOn](cloud::Transaction& t) -> QCoro::Task<void> {
        // Read through the transaction, so that the comparison below and the write refer to the
        // same state of the document.
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        QList<DentalProcedure> stored;
        // A malformed document stops the save; treating it as empty would let the new list replace
        // entries nobody has seen.
        try {
            stored = tcat::clinicEntriesOf(doc);
        } catch (const std::exception&) {
            throw StateError(QStringLiteral("catalog_unreadable"));
        }
        // Entries saved meanwhile by another window are never written over with an older list.
        if (basedOn && tcat::mapsOf(mergeDentalCatalog(stored)) != tcat::mapsOf(*basedOn))
            throw StateError(QStringLiteral("catalog_changed"));
        const cloud::ValueMap data{{QStringLiteral("items"), items},
                                   {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}};
        // Merging keeps other fields of the settings document; without it they would be lost with
        // every save.
        t.set(ref, data, cloud::SetOptions::merge());
    };
    co_await self.m_database.runTransaction(body);
    // Reached only when the transaction succeeded. The cache is dropped, not filled with the
    // entries, so the next read takes what is really stored.
    clearCatalogCache();
}

// Builds a readable code from the name and the last five digits of the time. "Gum graft" at
// 1700000012345 gives "gum_graft_12345", and if that is taken, "gum_graft_12346". The result is
// unique only against takenCodes, so the caller has to pass every code in use, built-in ones
// included.
QString TreatmentService::newProcedureCode(const QString& name, const QSet<QString>& takenCodes, qint64 nowMillis)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    // Each run of other characters becomes one underscore. A name without any Latin letter or
    // digit leaves only underscores, and the number alone then tells such codes apart.
    const QString base = name.toLower().replace(outside, QStringLiteral("_")) + QLatin1Char('_');
    qint64 number = nowMillis % 100000;
    QString code = base + QString::number(number);
    // Counts upwards until a code is free, and may go past five digits.
    while (takenCodes.contains(code))
        code = base + QString::number(++number);
    return code;
}

// Leaves the clock in place, so a test that has set one can clear the cache without setting it
// again.
void TreatmentService::clearCatalogCache()
{
    tcat::CatalogCache& cache = tcat::catalogCache();
    cache.entries.reset();
    cache.storedAt = QDateTime();
}

// An empty function brings back the system clock. Cached entries and their time stay, so their age
// is from then on measured by the new clock.
void TreatmentService::setCatalogClockForTesting(std::function<QDateTime()> now)
{
    tcat::catalogCache().clock = std::move(now);
}

} // namespace services
