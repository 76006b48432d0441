/*
 * Builds what the money tests start from and judges the state they end in. Signed-in apps and
 * procedures are set up first, the tests then work through the services, and the fault functions
 * read the database back and answer an empty string when the records agree. The checks read in
 * several separate queries, not one snapshot, so every writer has to be finished before a check
 * starts.
 */
#include "money_fixture.h"

#include "models/dental_account.h"
#include "models/payment.h"
#include "models/sale.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "services/state_error.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"

#include <QMap>
#include <QUuid>
#include <cmath>

namespace moneytest {

QString signInAs(cloud::CloudApp& app, const QString& role)
{
    if (cloudtest::backendName() != QLatin1String("sqlite"))
        return cloudtest::signInTester(app);
    const QString email = role + QStringLiteral("@money.test");
    const QString password = QStringLiteral("money-password");
    cloud::UserDirectory directory = app.directory();
    try {
        return cloudtest::await(directory.signInWithEmailAndPassword(email, password)).uid;
    } catch (const cloud::CloudError& e) {
        // As the password is fixed, this code is taken to mean that the role has no account yet,
        // and control falls through to creating one. Any other error goes on to the test.
        if (e.code() != QLatin1String("invalid-credential"))
            throw;
    }
    const cloud::User user = cloudtest::await(directory.createUserWithEmailAndPassword(email, password));
    const cloud::ValueMap record{{QStringLiteral("email"), email},
                                 {QStringLiteral("displayName"), QStringLiteral("Staff ") + role},
                                 {QStringLiteral("role"), role}};
    // Written only when the account is created; a later sign-in returns above and leaves the
    // stored role as it is.
    cloudtest::await(app.database().doc(QStringLiteral("users/") + user.uid).set(record));
    return user.uid;
}

cloud::CloudApp& clinicApp(const QString& name, const QString& projectId, const QString& role)
{
    cloud::CloudApp& app = cloudtest::freshSignedOutApp(name, projectId);
    signInAs(app, role);
    return app;
}

QString newPatientId()
{
    // Twelve hex digits of a random UUID, without braces or dashes, keep patients apart in a
    // shared project.
    return QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

models::Treatment putTreatment(cloud::Database db, const QString& patientId, const QString& spec, bool withPayment)
{
    // Fields count by position, so a status can be given only after a discount and a paid amount.
    // The first two are required, the rest have defaults. For example "p2 100 0 30 completed 2" is
    // priced 100 with 30 paid, completed on 3 January 2026, and brings a payment of 30.
    const QStringList parts = spec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    models::Treatment t;
    t.patientId = patientId;
    t.procedureCode = parts.at(0);
    t.procedureName = parts.at(0);
    t.price = parts.at(1).toDouble();
    t.discount = parts.value(2, QStringLiteral("0")).toDouble();
    t.paidAmount = parts.value(3, QStringLiteral("0")).toDouble();
    t.status = models::treatmentStatusFromString(parts.value(4, QStringLiteral("completed")));
    const QDateTime when = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addDays(parts.value(5, QStringLiteral("0")).toInt());
    t.plannedAt = when;
    if (t.status == models::TreatmentStatus::completed)
        t.completedAt = when;
    // The new id is known before the write, so the payment below can refer to it. The care/account
    // document is not written here, though ledgerFault compares it.
    const cloud::DocumentRef ref = db.collection(QStringLiteral("patients/") + patientId + QStringLiteral("/treatments")).doc();
    t.id = ref.id();
    cloudtest::await(ref.set(t.toMap()));
    if (withPayment && t.paidAmount > 0) {
        models::Payment p;
        p.patientId = patientId;
        p.type = models::PaymentTypes::treatment;
        p.amount = t.paidAmount;
        p.treatmentId = t.id;
        models::PaymentAllocation share;
        share.treatmentId = t.id;
        share.amount = t.paidAmount;
        p.allocations = {share};
        cloudtest::await(db.collection(QStringLiteral("payments")).doc().set(p.toMap()));
    }
    return t;
}

models::Treatment readTreatment(cloud::Database db, const QString& patientId, const QString& id)
{
    const cloud::DocumentSnapshot doc =
        cloudtest::await(db.doc(QStringLiteral("patients/") + patientId + QStringLiteral("/treatments/") + id).get());
    return models::Treatment::fromFirestore(doc.id(), doc.data());
}

// Adds up what the payments gave each procedure, compares those sums with the procedures, then the
// procedures with the stored account. Only the first fault found is returned, so it can hide later
// ones.
QString ledgerFault(cloud::Database db, const QString& patientId)
{
    constexpr double tolerance = 0.001;
    const services::TreatmentService service(db);
    const QList<models::Treatment> treatments = cloudtest::await(service.getTreatments(patientId));
    const cloud::QuerySnapshot payments = cloudtest::await(
        db.collection(QStringLiteral("payments")).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId).get());
    QMap<QString, double> shares;
    for (const cloud::DocumentSnapshot& doc : payments.docs()) {
        const models::Payment p = models::Payment::fromFirestore(doc.id(), doc.data());
        if (!p.isTreatment())
            continue;
        double allocated = 0;
        const QMap<QString, double> own = services::TreatmentService::paymentShares(p);
        for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
            shares[it.key()] += it.value();
            allocated += it.value();
        }
        // A payment of 200 split into 100 and 90 stops here with 190. Payments without a list of
        // allocations skip this comparison, but their shares still count in the sums.
        if (!p.allocations.isEmpty() && std::abs(allocated - p.amount) > tolerance)
            return QStringLiteral("payment %1 of %2 allocates %3").arg(p.id).arg(p.amount).arg(allocated);
    }
    QSet<QString> ids;
    for (const models::Treatment& t : treatments) {
        ids.insert(t.id);
        // A procedure without payments counts as 0, so an unpaid one passes, while one stored with
        // money but withPayment false is reported.
        if (std::abs(shares.value(t.id) - t.paidAmount) > tolerance)
            return QStringLiteral("procedure %1 has paidAmount %2 but its payments gave %3")
                .arg(t.id)
                .arg(t.paidAmount)
                .arg(shares.value(t.id));
        if (t.paidAmount > t.netPrice() + tolerance)
            return QStringLiteral("procedure %1 is paid %2 above its net %3").arg(t.id).arg(t.paidAmount).arg(t.netPrice());
    }
    // The loop above sees only procedures that still exist, so money still assigned to a deleted
    // one needs this pass. Shares that cancel out to zero are allowed.
    for (auto it = shares.constBegin(); it != shares.constEnd(); ++it) {
        if (!ids.contains(it.key()) && std::abs(it.value()) > tolerance)
            return QStringLiteral("payments give %1 to procedure %2, which is gone").arg(it.value()).arg(it.key());
    }
    const cloud::DocumentSnapshot accountDoc =
        cloudtest::await(db.doc(QStringLiteral("patients/") + patientId + QStringLiteral("/care/account")).get());
    const models::DentalAccount stored = models::DentalAccount::fromDoc(accountDoc);
    const models::DentalAccount computed = services::TreatmentService::accountFrom(treatments, stored.currency);
    if (std::abs(stored.planTotal - computed.planTotal) > tolerance
        || std::abs(stored.completedTotal - computed.completedTotal) > tolerance
        || std::abs(stored.paid - computed.paid) > tolerance)
        return QStringLiteral("account %1/%2/%3 but procedures give %4/%5/%6")
            .arg(stored.planTotal)
            .arg(stored.completedTotal)
            .arg(stored.paid)
            .arg(computed.planTotal)
            .arg(computed.completedTotal)
            .arg(computed.paid);
    return QString();
}

QString saleFault(cloud::Database db)
{
    // Matched payments are struck off this map, so what remains at the end has no collection on a
    // sale. Unlike ledgerFault, this gathers all the faults it meets.
    QMap<QString, models::Payment> salePayments;
    const cloud::QuerySnapshot payments = cloudtest::await(
        db.collection(QStringLiteral("payments")).where(QStringLiteral("type"), cloud::Op::Eq, models::PaymentTypes::sale).get());
    for (const cloud::DocumentSnapshot& doc : payments.docs())
        salePayments.insert(doc.id(), models::Payment::fromFirestore(doc.id(), doc.data()));
    QStringList faults;
    const cloud::QuerySnapshot sales = cloudtest::await(db.collection(QStringLiteral("sales")).get());
    for (const cloud::DocumentSnapshot& doc : sales.docs()) {
        const models::Sale sale = models::Sale::fromFirestore(doc.id(), doc.data());
        for (const models::SalePayment& collection : sale.payments) {
            const auto found = salePayments.constFind(collection.id);
            if (found == salePayments.cend()) {
                faults << QStringLiteral("collection %1 of sale %2 has no payment").arg(collection.id, sale.id);
                continue;
            }
            if (found->saleId.value_or(QString()) != sale.id || std::abs(found->amount - collection.amount) > 0.001)
                faults << QStringLiteral("payment %1 differs from its collection").arg(collection.id);
            // Removed even when it differs, so it is not reported again as an orphan. This comes
            // last because it invalidates found. A second collection with the same id is then
            // reported as having no payment.
            salePayments.remove(collection.id);
        }
    }
    for (const QString& id : salePayments.keys())
        faults << QStringLiteral("sale payment %1 has no collection").arg(id);
    return faults.join(QStringLiteral("; "));
}

QString refusal(const std::function<void()>& call)
{
    // The call must wait for its task itself, since an error kept in a task that nobody awaits is
    // not thrown here. Exceptions other than StateError go through to the test.
    try {
        call();
    } catch (const services::StateError& e) {
        return e.message();
    }
    return QString();
}

} // namespace moneytest
