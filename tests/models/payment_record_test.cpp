/*
 * Checks payments from the stored document to the totals in reports. The first tests cover
 * reading, strict types and writing; the next feed payments to sumCollections,
 * groupPatientCollections and procedureColumns, which total them by source, patient and procedure.
 * The last ones narrow payments and treatments to one doctor, where the doctors named on
 * allocations come before the one on the payment. Helpers in the anonymous namespace build records
 * with only the fields a test needs.
 */
#include "l10n/app_strings.h"
#include "models/doctor_scope.h"
#include "models/payment.h"
#include "models/payment_collections.h"
#include "support/test_registry.h"
#include "written_map_checks.h"

#include <QTest>

using namespace models;

namespace {

// Other fields keep their defaults. A payment built here has no patient, so totals count it under
// the unknown patient.
Payment payment(const QString& type, double amount, const QList<PaymentAllocation>& allocations = {})
{
    Payment p;
    p.type = type;
    p.amount = amount;
    p.allocations = allocations;
    return p;
}

// An absent name or code differs from a blank one, so both can be passed; the tests use blanks to
// check that they are ignored.
PaymentAllocation allocation(double amount, std::optional<QString> name = std::nullopt,
                             std::optional<QString> code = std::nullopt, std::optional<QString> doctorId = std::nullopt,
                             const QString& treatmentId = QString())
{
    PaymentAllocation a;
    a.amount = amount;
    a.procedureName = name;
    a.procedureCode = code;
    a.doctorId = doctorId;
    a.treatmentId = treatmentId;
    return a;
}

Payment fromPatient(const QString& id, const QString& name, double amount)
{
    Payment p = payment(PaymentTypes::visit, amount);
    p.patientId = id;
    p.patientName = name;
    return p;
}

using ProcedureMap = QMap<QString, double>;

} // namespace

class PaymentRecordTest : public QObject {
    Q_OBJECT
private slots:
    void paymentMapping_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("allocations");
        QTest::newRow("no keys") << ValueMap{} << "IQD" << "visit" << 0.0 << 0;
        // Only an absent currency becomes IQD. An empty one was stored and is kept as it is.
        QTest::newRow("empty currency stays") << ValueMap{{"currency", ""}} << "" << "visit" << 0.0 << 0;
        QTest::newRow("integer amount") << ValueMap{{"amount", 5}} << "IQD" << "visit" << 5.0 << 0;
        QTest::newRow("unknown type kept") << ValueMap{{"type", "gift"}} << "IQD" << "gift" << 0.0 << 0;
        // The payment amount stays 0 although an allocation holds 60: it is read from its own key
        // and not summed up. The empty map still counts as an allocation, so there are two.
        QTest::newRow("allocations")
            << ValueMap{{"type", "treatment"},
                        {"allocations", ValueList{ValueMap{{"treatmentId", "t1"}, {"amount", 60}}, ValueMap{}}}}
            << "IQD" << "treatment" << 0.0 << 2;
    }
    void paymentMapping()
    {
        QFETCH(ValueMap, doc);
        // Taken before the read, so that the default creation time can be checked against it.
        const QDateTime before = QDateTime::currentDateTime();
        const Payment p = Payment::fromFirestore("p1", doc);
        QCOMPARE(p.id, QStringLiteral("p1"));
        QTEST(p.currency, "currency");
        QTEST(p.type, "type");
        QTEST(p.amount, "amount");
        QTEST(int(p.allocations.size()), "allocations");
        QVERIFY(isNowSince(p.createdAt, before));
    }

    void paymentStrictFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::newRow("text amount") << ValueMap{{"amount", "100"}};
        QTest::newRow("number as name") << ValueMap{{"patientName", 3}};
        // A valid allocation beside the bad one does not help: the whole payment fails. Skipping
        // the bad share would silently change how the money is divided.
        QTest::newRow("allocation not a map") << ValueMap{{"allocations", ValueList{ValueMap{}, "x"}}};
        QTest::newRow("allocation with text amount") << ValueMap{{"allocations", ValueList{ValueMap{{"amount", "1"}}}}};
        QTest::newRow("text creation time") << ValueMap{{"createdAt", "yesterday"}};
    }
    void paymentStrictFields()
    {
        QFETCH(ValueMap, doc);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Payment::fromFirestore("p", doc));
    }

    void paymentWrites()
    {
        Payment p = payment(PaymentTypes::visit, 100);
        ValueMap m = p.toMap();
        QVERIFY(!m.contains("allocations"));
        QVERIFY(!m.contains("id"));
        // Unset links are written as null and not left out. Passing the key to QVERIFY2 names the
        // one that failed.
        for (const char* key : {"visitId", "saleId", "treatmentId", "doctorId", "doctorName", "collectorName"})
            QVERIFY2(m.contains(key) && m.value(key).isNull(), key);
        QVERIFY(isServerTime(m.value("createdAt")));
        // Rewriting an existing document must not restamp the time it was taken.
        QVERIFY(!p.toMap(WriteKind::Rewrite).contains("createdAt"));

        // The first share has a name to trim and a code of blanks only; the second has neither
        // name nor code.
        p.allocations = {allocation(60, QStringLiteral("  Filling "), QStringLiteral("   "), QStringLiteral("d1")),
                         allocation(40)};
        m = p.toMap();
        const ValueList written = m.value("allocations").toList();
        QCOMPARE(written.size(), 2);
        const ValueMap first = written.at(0).toMap();
        QCOMPARE(first.value("procedureName"), Value("Filling"));
        // A blank code is left out, just like an absent one.
        QVERIFY(!first.contains("procedureCode"));
        QCOMPARE(first.value("doctorId"), Value("d1"));
        const ValueMap second = written.at(1).toMap();
        QVERIFY(!second.contains("procedureName") && !second.contains("procedureCode"));
        // Unlike name and code, a missing doctor is written as null, so the key is present either
        // way.
        QVERIFY(second.contains("doctorId") && second.value("doctorId").isNull());
        QCOMPARE(second.value("amount").toDouble(), 40.0);
    }

    // Each share goes under its procedure name, else its code, else "__procedure__". What the
    // shares leave of the amount is added to that last, unnamed entry.
    void spreadingOverProcedures_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QList<PaymentAllocation>>("allocations");
        QTest::addColumn<ProcedureMap>("byProcedure");
        const auto filling = allocation(60, QStringLiteral(" Filling  "));
        // The blank name is passed over and the code "crown" used. The shares add up to 100, so no
        // unnamed entry may appear.
        QTest::newRow("name, then code") << 100.0
                                         << QList<PaymentAllocation>{filling,
                                                                     allocation(40, QStringLiteral(" "),
                                                                                QStringLiteral("crown"))}
                                         << ProcedureMap{{"Filling", 60}, {"crown", 40}};
        // 60 of 100 is named, so 100 - 60 = 40 goes to the unnamed entry.
        QTest::newRow("rest unnamed") << 100.0 << QList<PaymentAllocation>{filling}
                                      << ProcedureMap{{"Filling", 60}, {"__procedure__", 40}};
        // The shares make 100.004, which leaves -0.004. So small a rest gets no entry of its own,
        // and Crown keeps its 40.004 unrounded.
        QTest::newRow("rounding noise ignored")
            << 100.0 << QList<PaymentAllocation>{filling, allocation(40.004, QStringLiteral("Crown"))}
            << ProcedureMap{{"Filling", 60}, {"Crown", 40.004}};
        // The shares exceed the payment by 30. The unnamed entry takes 50 - 80 = -30, so the
        // entries still add up to the 50 received.
        QTest::newRow("over-allocated lowers unnamed")
            << 50.0 << QList<PaymentAllocation>{allocation(80, QStringLiteral("X"))}
            << ProcedureMap{{"X", 80}, {"__procedure__", -30}};
        QTest::newRow("no allocations") << 70.0 << QList<PaymentAllocation>{} << ProcedureMap{{"__procedure__", 70}};
        QTest::newRow("nameless, codeless") << 10.0 << QList<PaymentAllocation>{allocation(10)}
                                            << ProcedureMap{{"__procedure__", 10}};
    }
    void spreadingOverProcedures()
    {
        QFETCH(double, amount);
        QFETCH(QList<PaymentAllocation>, allocations);
        // The alias is needed because QFETCH is a macro: the comma in the plain QMap type would
        // split it into separate arguments.
        QFETCH(ProcedureMap, byProcedure);
        const CollectionTotals t = sumCollections({payment(PaymentTypes::treatment, amount, allocations)});
        // Keys are compared first, so an extra entry made of rounding noise fails even if its
        // value is tiny. The values then need only agree within a small tolerance.
        QCOMPARE(t.byProcedure.keys(), byProcedure.keys());
        for (auto it = byProcedure.cbegin(); it != byProcedure.cend(); ++it)
            QVERIFY2(qAbs(t.byProcedure.value(it.key()) - it.value()) < 1e-9, qPrintable(it.key()));
        // The procedure total is the amount paid, not the sum of the shares: 100 and not 100.004
        // in the rounding row, 50 and not 80 in the over-allocated one.
        QCOMPARE(t.procedures, amount);
    }

    void sourceLabels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        const l10n::AppStringsEn en;
        QTest::newRow("free revisit") << "revisit_free" << en.freeRevisit();
        QTest::newRow("treatment") << "treatment" << en.procedure();
        QTest::newRow("sale") << "sale" << en.invoice();
        QTest::newRow("visit") << "visit" << en.visitLabel();
        QTest::newRow("empty") << "" << en.visitLabel();
        // Types are matched with their case, so "Treatment" is unknown and gets the visit label
        // like an empty type.
        QTest::newRow("unknown") << "Treatment" << en.visitLabel();
    }
    void sourceLabels()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        const l10n::AppStringsEn en;
        QCOMPARE(paymentSourceLabel(en, payment(type, 1)), label);
        QVERIFY(!label.isEmpty());
        // A second language, reached by the source key instead of the type. Both routes must give
        // the same label, or a report's totals and its single payments would be named differently.
        const l10n::AppStringsCkb ckb;
        QCOMPARE(sourceKeyLabel(ckb, payment(type, 1).source()), paymentSourceLabel(ckb, payment(type, 1)));
    }

    void totalsBySource()
    {
        // One payment per source, plus an empty and an unknown type. Those two count as visits:
        // 100 + 20 + 7 = 127.
        const CollectionTotals t = sumCollections({
            fromPatient("p1", "A", 100),
            payment(PaymentTypes::revisitFree, 5000),
            payment(PaymentTypes::sale, 300),
            payment(QStringLiteral(""), 20),
            payment(QStringLiteral("gift"), 7),
        });
        QCOMPARE(t.payments, 5);
        // The free revisit counts as a payment and a free visit, but its 5000 is left out of the
        // money: 127 + 300 = 427.
        QCOMPARE(t.freeVisits, 1);
        QCOMPARE(t.visits, 127.0);
        QCOMPARE(t.invoices, 300.0);
        QCOMPARE(t.procedures, 0.0);
        QCOMPARE(t.total, 427.0);
        QCOMPARE(t.patients, 2); // p1 and the unknown patient
        QCOMPARE(sumCollections({}).total, 0.0);
    }

    void groupingByPatient()
    {
        // Patients are matched by trimmed id, else by trimmed name in lower case, else as unknown.
        // " p1" and "p1 " thus merge to 100, and "  Ali " and "ali" to 60.
        const QList<PatientCollections> rows = groupPatientCollections(
            {fromPatient(" p1", "", 50), fromPatient("p1 ", "Sara", 50), fromPatient("", "  Ali ", 30),
             fromPatient("", "ali", 30), fromPatient("", " ", 60), fromPatient("p2", "Zed", 60),
             fromPatient("p3", "Bea", 60)},
            QStringLiteral("Unknown"));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).key, QStringLiteral("id:p1"));
        QCOMPARE(rows.at(0).name, QStringLiteral("Sara")); // the first non-blank name
        QCOMPARE(rows.at(0).payments, 2);
        // Four rows total 60. Ali comes first of them because he has two payments and the others
        // one each; the total decides before the count, and the count before the name.
        QCOMPARE(rows.at(1).key, QStringLiteral("name:ali"));
        // The shown name keeps the first spelling, while the key is in lower case.
        QCOMPARE(rows.at(1).name, QStringLiteral("Ali"));
        // Equal totals and counts: by name.
        QCOMPARE(rows.at(2).name, QStringLiteral("Bea"));
        QCOMPARE(rows.at(3).name, QStringLiteral("Unknown"));
        // With neither id nor name, the payment gets a fixed key and the label passed in, which
        // also takes part in the sorting by name.
        QCOMPARE(rows.at(3).key, QStringLiteral("__unknown_patient__"));
        QCOMPARE(rows.at(4).name, QStringLiteral("Zed"));
    }

    void procedureColumnOrder()
    {
        // Crown has 50 in each row, so it reaches 100 only when the rows are added together. All
        // four columns then tie at 100 and the names set the order; without the adding, Crown
        // would fall behind the rest.
        PatientCollections a;
        a.byProcedure = {{"Crown", 50}, {"__procedure__", 100}, {"Bridge", 100}};
        PatientCollections b;
        b.byProcedure = {{"Crown", 50}, {"Abutment", 100}};
        QCOMPARE(procedureColumns({a, b}), (QStringList{"Abutment", "Bridge", "Crown", "__procedure__"}));
    }

    // Doctors are told apart by trimmed name, so " Dr A " and "Dr A" are one. A blank name gives
    // no doctor, as does a missing one, and neither raises the count.
    void earningDoctors()
    {
        Payment a = payment(PaymentTypes::visit, 1);
        a.doctorName = QStringLiteral(" Dr A ");
        Payment b = a;
        b.doctorName = QStringLiteral("Dr A");
        Payment blank = a;
        blank.doctorName = QStringLiteral("  ");
        Payment none = payment(PaymentTypes::visit, 1);
        QCOMPARE(paymentDoctorName(a), std::optional<QString>(QStringLiteral("Dr A")));
        QVERIFY(!paymentDoctorName(blank));
        QCOMPARE(distinctEarningDoctors({a, b, blank, none}), 1);
    }

    // The result is the id of the doctor whose records are shown, or nothing when no narrowing
    // applies. The number of doctors, the user's role and an admin's choice decide it.
    void effectiveDoctor_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<QString>("selection"); // "" = nothing chosen
        QTest::addColumn<QString>("expected"); // "" = no narrowing
        // With a single doctor there is nobody to separate, so even a user with the doctor role is
        // not narrowed.
        QTest::newRow("one doctor") << 1 << "doctor" << false << "" << "";
        // The choice is ignored while there are no doctors, so a leftover selection cannot hide
        // records.
        QTest::newRow("no doctors, admin chose") << 0 << "admin" << false << "D" << "";
        QTest::newRow("admin, nobody chosen") << 3 << "admin" << false << "" << "";
        QTest::newRow("admin chose D") << 3 << "admin" << false << "D" << "D";
        QTest::newRow("doctor") << 3 << "doctor" << false << "" << "me";
        // A doctor gets their own id, "me", whatever is selected; only the admin's choice counts.
        QTest::newRow("doctor ignores selection") << 2 << "doctor" << false << "D" << "me";
        QTest::newRow("receptionist, full access") << 3 << "receptionist" << true << "D" << "";
        // The role is compared with its case: "Admin" is not "admin", so the choice of D has no
        // effect.
        QTest::newRow("admin in other case") << 3 << "Admin" << false << "D" << "";
    }
    void effectiveDoctor()
    {
        QFETCH(int, count);
        QFETCH(QString, role);
        QFETCH(QString, selection);
        QFETCH(QString, expected);
        AppUser user;
        user.id = QStringLiteral("me");
        user.role = role;
        // The table marks "nothing chosen" by empty text, which has to become a real absence
        // before the call. On the way back value_or turns absence into empty text again.
        const auto chosen = selection.isEmpty() ? std::nullopt : std::optional<QString>(selection);
        QCOMPARE(effectiveDoctorId(count, user, chosen).value_or(QString()), expected);
    }

    void paymentSplitByAllocation()
    {
        Payment p = payment(PaymentTypes::treatment, 100,
                            {allocation(60, {}, {}, QStringLiteral("D1"), QStringLiteral("t1")),
                             allocation(40, {}, {}, QStringLiteral("D2"), QStringLiteral("t2"))});
        p.id = QStringLiteral("pay");
        p.doctorName = QStringLiteral("Payment's doctor");
        // Gives a copy cut down to this doctor's share: the amount becomes 60 and one allocation
        // is left. Doctor and treatment come from that share, while the id stays the payment's
        // own, so shares of one payment carry the same id.
        const auto d1 = paymentForDoctor(p, QStringLiteral("D1"));
        QVERIFY(d1);
        QCOMPARE(d1->amount, 60.0);
        QCOMPARE(d1->allocations.size(), 1);
        QCOMPARE(d1->treatmentId, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(d1->doctorId, std::optional<QString>(QStringLiteral("D1")));
        // The share names no doctor, so the name falls back to the one on the payment.
        QCOMPARE(d1->doctorName, std::optional<QString>(QStringLiteral("Payment's doctor")));
        QCOMPARE(d1->id, QStringLiteral("pay"));
        QCOMPARE(paymentForDoctor(p, QStringLiteral("D2"))->amount, 40.0);
        // Once shares name doctors, a doctor without a share gets nothing at all, not a payment of
        // zero.
        QVERIFY(!paymentForDoctor(p, QStringLiteral("D3")));
        // No doctor means no narrowing, and the payment keeps its full 100.
        QCOMPARE(paymentForDoctor(p, std::nullopt)->amount, 100.0);

        // Two shares of one doctor and one share of nobody: the nameless 20 is nobody's.
        Payment mixed = payment(PaymentTypes::treatment, 100,
                                {allocation(30, QStringLiteral("A"), {}, QStringLiteral("D1"), QStringLiteral("ta")),
                                 allocation(50, QStringLiteral("B"), {}, QStringLiteral("D1"), QStringLiteral("tb")),
                                 allocation(20)});
        mixed.allocations[1].doctorName = QStringLiteral("Dr One");
        const auto share = paymentForDoctor(mixed, QStringLiteral("D1"));
        // 30 + 50 = 80. The shares of all doctors may therefore add up to less than the payment
        // when part of it names nobody.
        QCOMPARE(share->amount, 80.0);
        QCOMPARE(share->allocations.size(), 2);
        // The two kept shares belong to different treatments, so no single one can stand for the
        // result and the field is empty.
        QVERIFY(!share->treatmentId);
        QVERIFY(!share->doctorName); // the first kept share names none and neither does the payment
    }

    void paymentsJudgedByOwnDoctor()
    {
        // With no doctor on the shares, the payment's own doctor decides and gets the whole
        // payment.
        Payment own = payment(PaymentTypes::treatment, 50, {allocation(50)}); // no allocation names a doctor
        own.doctorId = QStringLiteral("D1");
        // An empty doctor id on a share counts as no doctor. Taken as a real id, it would keep the
        // payment from D1.
        Payment blankDoctors = payment(PaymentTypes::treatment, 10, {allocation(10, {}, {}, QStringLiteral(""))});
        blankDoctors.doctorId = QStringLiteral("D1");
        // No doctor on any level: the payment drops out of each doctor's list and shows only when
        // nothing is narrowed, hence 2 for D1, 0 for D2 and 3 for all.
        const Payment nobody = payment(PaymentTypes::visit, 30);
        const QList<Payment> all{own, blankDoctors, nobody};
        QCOMPARE(paymentsForDoctor(all, QStringLiteral("D1")).size(), 2);
        QCOMPARE(paymentsForDoctor(all, QStringLiteral("D2")).size(), 0);
        QCOMPARE(paymentsForDoctor(all, std::nullopt).size(), 3);

        Treatment t1;
        t1.doctorId = QStringLiteral("D1");
        // Treatments follow the same rule: one without a doctor is hidden when a doctor is given
        // and kept otherwise.
        Treatment unassigned;
        QCOMPARE(treatmentsForDoctor({t1, unassigned}, QStringLiteral("D1")).size(), 1);
        QCOMPARE(treatmentsForDoctor({t1, unassigned}, std::nullopt).size(), 2);
    }
};

ORVANE_TEST(PaymentRecordTest)
#include "payment_record_test.moc"
