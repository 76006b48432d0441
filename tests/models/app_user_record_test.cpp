/*
 * Checks how a user record is read from and written to a Firestore map, and which role predicates
 * hold for each role. The predicates depend on the record's role and on
 * ClinicFeatures::receptionFullAccess, a flag the whole process shares.
 */
#include "config/clinic_features.h"
#include "models/app_user.h"
#include "support/test_registry.h"
#include "written_map_checks.h"

#include <QTest>

using namespace models;

class AppUserRecordTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, failed ones too, so a row
    // that turns the flag on can't affect the next.
    void cleanup() { ClinicFeatures::receptionFullAccess = false; }

    void emptyDocument()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const AppUser u = AppUser::fromFirestore("uid", ValueMap{{"createdAt", serverTime()}});
        QCOMPARE(u.id, QStringLiteral("uid"));
        QCOMPARE(u.email, QString());
        QCOMPARE(u.displayName, QString());
        QCOMPARE(u.role, QStringLiteral("receptionist"));
        QVERIFY(isNowSince(u.createdAt, before)); // pending server time reads as the time of reading
        // A missing role falls back to receptionist, but a value of the wrong type throws instead
        // of being defaulted.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, AppUser::fromFirestore("u", ValueMap{{"role", 1}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, AppUser::fromFirestore("u", ValueMap{{"createdAt", "x"}}));
    }

    void neverSendsClientCreationTime()
    {
        AppUser u = AppUser::fromFirestore("uid", ValueMap{{"createdAt", cloud::Timestamp{1000}}});
        const ValueMap m = u.toMap();
        QVERIFY(isServerTime(m.value("createdAt")));
        // Pins the number of written fields; a field added to toMap has to be counted here.
        QCOMPARE(m.size(), 4);
        QVERIFY(!u.toMap(WriteKind::Rewrite).contains("createdAt"));
    }

    void rolePredicates_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<QString>("truePredicates"); // o=owner a=admin d=doctor r=receptionist l=lab
        // Full access gives a receptionist the admin predicate but not the owner one, and changes
        // no other role. Roles match exactly: a capital or a leading blank satisfies no predicate.
        QTest::newRow("receptionist") << "receptionist" << false << "r";
        QTest::newRow("receptionist, full access") << "receptionist" << true << "ar";
        QTest::newRow("admin") << "admin" << false << "oad";
        QTest::newRow("admin, full access") << "admin" << true << "oad";
        QTest::newRow("doctor") << "doctor" << true << "d";
        QTest::newRow("lab") << "lab" << true << "l";
        QTest::newRow("Admin") << "Admin" << true << "";
        QTest::newRow("leading blank") << " admin" << true << "";
        QTest::newRow("unknown role") << "nurse" << true << "";
    }
    void rolePredicates()
    {
        QFETCH(QString, role);
        QFETCH(bool, fullAccess);
        QFETCH(QString, truePredicates);
        ClinicFeatures::receptionFullAccess = fullAccess;
        AppUser u;
        u.role = role;
        // Letters are added in the fixed order o, a, d, r, l, so the table has to say "ar", not
        // "ra".
        QString got;
        if (u.isOwner())
            got += 'o';
        if (u.isAdmin())
            got += 'a';
        if (u.isDoctor())
            got += 'd';
        if (u.isReceptionist())
            got += 'r';
        if (u.isLab())
            got += 'l';
        QCOMPARE(got, truePredicates);
    }
};

ORVANE_TEST(AppUserRecordTest)
#include "app_user_record_test.moc"
