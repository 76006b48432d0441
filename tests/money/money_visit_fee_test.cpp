/*
 * Switches a queue visit between free and paid and checks the three things that must agree
 * afterwards: the entry's price override, its flags and the patient's fee for that day. Each row
 * builds a clinic price, a patient, a paid procedure, a queue entry and perhaps a fee, then calls
 * setVisitFree twice and compares the stored documents after both calls. The fee is found by an id
 * made from patient and day, so the test and the service reach the same document. The ledger is
 * checked before the change as well, so a later failure points to the change itself.
 */
#include "models/payment.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QTest>

using cloudtest::await;
using services::VisitFeeService;

namespace {

// Used for the entry's date, the fee's date and the fee's id. They must agree, or the service
// would look for the fee under another id.
const QString kDay = QStringLiteral("2026-03-10");

// "type amount" of a stored fee, "-" when there is none.
QString feeText(const cloud::DocumentSnapshot& snap)
{
    if (!snap.exists())
        return QStringLiteral("-");
    return snap.data().value(QStringLiteral("type")).toString() + QLatin1Char(' ')
        + QString::number(snap.data().value(QStringLiteral("amount")).toDouble());
}

// Keeps a null override ("none") apart from an override of 0 ("0"), which means the visit is free.
QString overrideText(const cloud::ValueMap& entry)
{
    const cloud::Value v = entry.value(QStringLiteral("priceOverride"));
    return v.isNull() ? QStringLiteral("none") : QString::number(v.toDouble());
}

} // namespace

// Making a visit free or paid: the entry's override and flags, and the day's fee that follows them, with the
// patient's books checked after each change.
class MoneyVisitFeeTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    void setClinicPrice(double price)
    {
        await(m_db.doc(QStringLiteral("clinic_settings/pricing"))
                  .set({ { QStringLiteral("visitPrice"), price }, { QStringLiteral("currency"), QStringLiteral("IQD") } }));
        // The price was written directly to the store, so the pricing service's process-wide state
        // is reset after the write, before the next price is looked up.
        services::PricingService::resetProcessState();
    }

private slots:
    void initTestCase() { m_db = moneytest::clinicApp(cloud::CloudApp::defaultName()).database(); }
    // Runs after each row, so no pricing state passes from one row to the next.
    void cleanup() { services::PricingService::resetProcessState(); }

    void freeAndPaid_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("flags"); // "followUp", "freeVisit", "override:N" separated by spaces
        QTest::addColumn<double>("ownPrice"); // the patient's own visit price, 0 for none
        QTest::addColumn<double>("clinicPrice");
        QTest::addColumn<QString>("feeBefore"); // "type amount" of the day's fee, "-" for none
        QTest::addColumn<bool>("makeFree");
        QTest::addColumn<QString>("overrideAfter");
        QTest::addColumn<QString>("feeAfter");

        const auto row = [](const char* name, const char* status, const char* flags, double ownPrice, double clinicPrice,
                             const char* feeBefore, bool makeFree, const char* overrideAfter, const char* feeAfter) {
            QTest::newRow(name) << QString::fromUtf8(status) << QString::fromUtf8(flags) << ownPrice << clinicPrice
                                << QString::fromUtf8(feeBefore) << makeFree << QString::fromUtf8(overrideAfter)
                                << QString::fromUtf8(feeAfter);
        };
        // The patient's own 9000 wins over the clinic's 10000. The visit is still waiting and has
        // no fee, so none is created.
        row("follow-up made paid clears the flag", "waiting", "followUp override:0", 9000, 10000, "-", false, "9000", "-");
        // With no price of the patient's own, the clinic's 10000 applies.
        row("an old free flag made paid, clinic price", "in_progress", "freeVisit", 0, 10000, "-", false, "10000", "-");
        // For a completed visit the existing free fee is turned into a paid one: "revisit_free 0"
        // becomes "visit 9000".
        row("completed free made paid: the fee follows", "completed", "override:0", 9000, 10000, "revisit_free 0", false,
            "9000", "visit 9000");
        row("completed follow-up made paid: the fee follows", "completed", "followUp override:0", 0, 10000,
            "revisit_free 0", false, "10000", "visit 10000");
        // A completed visit gets a fee document even when it is made free, with amount 0.
        row("completed without a fee made free", "completed", "", 0, 10000, "-", true, "0", "revisit_free 0");
        row("completed without a fee made paid", "completed", "override:0", 0, 10000, "-", false, "10000", "visit 10000");
        // An existing fee is changed even though the visit is not completed. Only a visit that has
        // no fee and is still open stays without one.
        row("waiting with a fee of the day made free", "waiting", "", 9000, 10000, "visit 9000", true, "0",
            "revisit_free 0");
        // With neither price set there is nothing to charge: the override is cleared instead of
        // staying 0, and no fee appears although the visit is completed. The flags are still
        // cleared.
        row("paid with no price anywhere", "completed", "followUp override:0", 0, 0, "-", false, "none", "-");
    }

    void freeAndPaid()
    {
        QFETCH(QString, status);
        QFETCH(QString, flags);
        QFETCH(double, ownPrice);
        QFETCH(double, clinicPrice);
        QFETCH(QString, feeBefore);
        QFETCH(bool, makeFree);
        QFETCH(QString, overrideAfter);
        QFETCH(QString, feeAfter);

        setClinicPrice(clinicPrice);
        const QString patientId = moneytest::newPatientId();
        cloud::ValueMap patient{ { QStringLiteral("fullName"), QStringLiteral("Vian") } };
        // 0 in the table means the patient has no price of their own, so the field is left out
        // instead of stored as 0.
        if (ownPrice > 0)
            patient.insert(QStringLiteral("visitPrice"), ownPrice);
        await(m_db.doc(QStringLiteral("patients/") + patientId).set(patient));
        // A paid procedure, so the books have something to keep.
        moneytest::putTreatment(m_db, patientId, QStringLiteral("fill 30000 0 20000"));
        await(services::TreatmentService(m_db).refreshAccount(patientId, QStringLiteral("IQD")));

        cloud::ValueMap entry{ { QStringLiteral("patientId"), patientId }, { QStringLiteral("patientName"), QStringLiteral("Vian") },
            { QStringLiteral("status"), status }, { QStringLiteral("stage"), QStringLiteral("queue") },
            { QStringLiteral("date"), kDay }, { QStringLiteral("position"), 1 },
            { QStringLiteral("followUp"), flags.contains(QStringLiteral("followUp")) },
            { QStringLiteral("freeVisit"), flags.contains(QStringLiteral("freeVisit")) },
            { QStringLiteral("priceOverride"), cloud::Value() } };
        // Empty parts are skipped, so a row without flags leaves the override null.
        for (const QString& f : flags.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // mid(9) drops the nine characters of "override:", so "override:0" stores 0 in place
            // of the null set above.
            if (f.startsWith(QStringLiteral("override:")))
                entry.insert(QStringLiteral("priceOverride"), f.mid(9).toDouble());
        }
        const cloud::DocumentRef entryRef = m_db.collection(QStringLiteral("queue")).doc();
        await(entryRef.set(entry));
        // The id depends only on patient and day, so this reference can be made before any fee
        // exists and used again to read one the service creates.
        const cloud::DocumentRef feeRef
            = m_db.collection(QStringLiteral("payments")).doc(VisitFeeService::paymentIdFor(patientId, kDay));
        if (feeBefore != QLatin1String("-")) {
            models::Payment fee;
            fee.patientId = patientId;
            fee.patientName = QStringLiteral("Vian");
            // "visit 9000" is split at the space into the type "visit" and the amount 9000.
            fee.type = feeBefore.section(QLatin1Char(' '), 0, 0);
            fee.amount = feeBefore.section(QLatin1Char(' '), 1, 1).toDouble();
            fee.currency = QStringLiteral("IQD");
            fee.date = kDay;
            await(feeRef.set(fee.toMap()));
        }
        VERIFY_LEDGER(m_db, patientId);

        const QString entryId = entryRef.id();
        await(VisitFeeService(m_db).setVisitFree(entryId, makeFree, QStringLiteral("Desk"), QStringLiteral("u1")));

        const cloud::ValueMap stored = await(entryRef.get()).data();
        QCOMPARE(overrideText(stored), overrideAfter);
        // Making a visit paid clears both flags, since either would still mark it as free. Making
        // it free sets the override and leaves followUp as it was.
        if (!makeFree) {
            QCOMPARE(stored.value(QStringLiteral("followUp")).toBool(), false);
            QCOMPARE(stored.value(QStringLiteral("freeVisit")).toBool(), false);
        } else {
            QCOMPARE(stored.value(QStringLiteral("followUp")).toBool(), flags.contains(QStringLiteral("followUp")));
        }
        const cloud::DocumentSnapshot fee = await(feeRef.get());
        QCOMPARE(feeText(fee), feeAfter);
        // Only a fee created by the call is expected to carry the caller's id; one that was there
        // before was stored without a creator by this test.
        if (fee.exists() && feeBefore == QLatin1String("-"))
            QCOMPARE(fee.data().value(QStringLiteral("createdBy")).toString(), QStringLiteral("u1"));
        VERIFY_LEDGER(m_db, patientId);

        // The same change again changes nothing more.
        await(VisitFeeService(m_db).setVisitFree(entryId, makeFree, QStringLiteral("Desk"), QStringLiteral("u1")));
        // The second call must find the first one's result and keep it: the same override, and a
        // single fee with the same type and amount.
        QCOMPARE(overrideText(await(entryRef.get()).data()), overrideAfter);
        QCOMPARE(feeText(await(feeRef.get())), feeAfter);
        VERIFY_LEDGER(m_db, patientId);
    }

    // An unknown entry id must raise an error. If the call returned quietly, code would stay empty
    // and the comparison would fail.
    void missingEntryFails()
    {
        QString code;
        try {
            await(VisitFeeService(m_db).setVisitFree(QStringLiteral("nope"), false, QStringLiteral("Desk"), QStringLiteral("u1")));
        } catch (const cloud::CloudError& e) {
            code = e.code();
        }
        QCOMPARE(code, QStringLiteral("not-found"));
    }
};

ORVANE_TEST(MoneyVisitFeeTest)
#include "money_visit_fee_test.moc"
