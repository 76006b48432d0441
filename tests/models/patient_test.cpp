/*
 * Checks how patient documents are read, written and shown. Patient::fromFirestore fills defaults
 * for absent keys and throws RecordTypeError for wrongly typed ones, while namesFromRecord deals
 * more leniently with the two stored forms of a name list. toMap writes both forms again and
 * treats a new document differently from a rewrite. The remaining tests cover ages and initials
 * built from free text.
 */
#include "models/patient.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class PatientTest : public QObject {
    Q_OBJECT
private slots:
    void emptyDocumentReadsDefaults()
    {
        const Patient p = Patient::fromFirestore("abcdefXYZ", {});
        // Without a stored number, the first six characters of the document id are used in upper
        // case: "abcdefXYZ" gives "ABCDEF". A shorter id such as "ab" is used whole.
        QCOMPARE(p.patientNumber, QStringLiteral("ABCDEF"));
        QCOMPARE(p.fullName, QString());
        QVERIFY(!p.dateOfBirth && !p.location && !p.visitPrice);
        QVERIFY(p.allergies.isEmpty() && p.activeMedications.isEmpty() && p.referral.isEmpty());
        QVERIFY(qAbs(p.createdAt.secsTo(QDateTime::currentDateTime())) < 5);
        QCOMPARE(Patient::fromFirestore("ab", {}).patientNumber, QStringLiteral("AB"));
    }

    void fieldsRead()
    {
        const Patient p = Patient::fromFirestore(
            "id1", {{"patientNumber", "P-7"}, {"location", "  Erbil "}, {"visitPrice", 25000},
                    {"activeMedications", ValueList{"Aspirin"}}, {"createdAt", cloud::Timestamp{1000}}});
        QCOMPARE(p.patientNumber, QStringLiteral("P-7"));
        QCOMPARE(*p.location, QStringLiteral("Erbil"));
        QCOMPARE(*p.visitPrice, 25000.0);
        QCOMPARE(p.activeMedications, QStringList{"Aspirin"});
        // Stored times are in microseconds, so 1000 is one millisecond after the epoch.
        QCOMPARE(p.createdAt, QDateTime::fromMSecsSinceEpoch(1));
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Value>("value");
        QTest::newRow("name as number") << "fullName" << Value(5);
        // Birth dates are stored as text, so even a real timestamp is the wrong kind here.
        QTest::newRow("birth date as timestamp") << "dateOfBirth" << Value(cloud::Timestamp{});
        QTest::newRow("medications as text") << "activeMedications" << Value("Aspirin");
        // One bad element rejects the whole document; it is not skipped.
        QTest::newRow("condition element as number") << "chronicConditions" << Value(ValueList{"a", 1});
        QTest::newRow("visit price as text") << "visitPrice" << Value("25000");
        QTest::newRow("creation time as text") << "createdAt" << Value("2024-01-01");
    }
    void wrongKindsFail()
    {
        QFETCH(QString, key);
        QFETCH(Value, value);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Patient::fromFirestore("id", {{key, value}}));
    }

    // The text key holds names joined by bullets or commas, and the lines key holds the same names
    // as an array. The rows show which one is believed when they differ.
    void nameLists_data()
    {
        QTest::addColumn<Value>("text");
        QTest::addColumn<Value>("lines");
        QTest::addColumn<QStringList>("names");
        const QString two = QString::fromUtf8("Penicillin • Dust");
        QTest::newRow("lines agree") << Value(two) << Value(ValueList{"Penicillin", " Dust "})
                                     << QStringList{"Penicillin", "Dust"};
        // The text is the authority. A lines array that lacks Dust does not remove it from the
        // result.
        QTest::newRow("lines disagree: text wins") << Value(two) << Value(ValueList{"Penicillin"})
                                                   << QStringList{"Penicillin", "Dust"};
        QTest::newRow("comma text") << Value("Penicillin, Dust") << Value() << QStringList{"Penicillin", "Dust"};
        // Commas split only when there is no bullet, so "Dust, mites" stays one name.
        QTest::newRow("bullet wins over comma") << Value(QString::fromUtf8("Penicillin • Dust, mites")) << Value()
                                                << QStringList{"Penicillin", "Dust, mites"};
        QTest::newRow("both absent") << Value() << Value(ValueList{}) << QStringList{};
        // Lines without text give nothing, so writing the lines key alone would lose the names on
        // the next read.
        QTest::newRow("lines without text") << Value() << Value(ValueList{"Dust"}) << QStringList{};
        // An array under the text key is accepted: items are trimmed, the number 3 becomes "3" and
        // the empty item is dropped. A bare number gives an empty list and does not throw.
        QTest::newRow("array in text key") << Value(ValueList{" a ", 3, ""}) << Value() << QStringList{"a", "3"};
        QTest::newRow("number in text key") << Value(5) << Value() << QStringList{};
    }
    void nameLists()
    {
        QFETCH(Value, text);
        QFETCH(Value, lines);
        QFETCH(QStringList, names);
        QCOMPARE(Patient::namesFromRecord(text, lines), names);
    }

    void writingEveryKey()
    {
        Patient p = Patient::fromFirestore("id", {{"fullName", "Sara AHMED"}});
        const ValueMap created = p.toMap();
        // An empty list is written as null in the text key and as an empty array in the lines key.
        // The pair must stay in step, since reading goes by the text.
        QVERIFY(created.value("allergies").isNull());
        QCOMPARE(created.value("allergiesLines"), Value(ValueList{}));
        QVERIFY(created.contains("dateOfBirth") && created.value("dateOfBirth").isNull());
        QCOMPARE(created.value("fullNameLower"), Value("sara ahmed"));
        // A new document carries a placeholder for the creation time, not a time from this
        // machine.
        QVERIFY(created.value("createdAt").isSentinel());
        QVERIFY(!created.contains("id"));
        // A rewrite of an existing document leaves its creation time alone.
        QVERIFY(!p.toMap(WriteKind::Rewrite).contains("createdAt"));

        // The blank name is dropped and the other trimmed, so both keys hold just Dust. Fields not
        // named in copyWith keep their values, as the name check below shows.
        p = p.copyWith({.allergies = QStringList{" Dust ", " "}});
        const ValueMap m = p.toMap();
        QCOMPARE(m.value("allergies"), Value("Dust"));
        QCOMPARE(m.value("allergiesLines"), Value(ValueList{"Dust"}));
        QCOMPARE(p.fullName, QStringLiteral("Sara AHMED"));
    }

    void ages()
    {
        // The birthday falls between these two moments. At noon the day before, the age is 24;
        // from midnight on the day itself it is 25.
        const QDateTime before(QDate(2025, 3, 14), QTime(12, 0));
        const QDateTime onDay(QDate(2025, 3, 15), QTime(0, 0));
        QCOMPARE(ageFromDateOfBirth(QStringLiteral("2000-03-15"), before), std::optional<int>(24));
        QCOMPARE(ageFromDateOfBirth(QStringLiteral(" 2000-03-15 "), onDay), std::optional<int>(25));
        // A date after the reference day gives no age, not a negative one.
        QVERIFY(!ageFromDateOfBirth(QStringLiteral("2026-01-01"), before));
        QVERIFY(!ageFromDateOfBirth(QStringLiteral("15/03/2000"), before));
        QVERIFY(!ageFromDateOfBirth(std::nullopt, before));

        Patient p;
        QCOMPARE(p.ageWithBirthDate(), QStringLiteral("—"));
        // Text that is not an ISO date is shown as entered, so what the user wrote is not lost.
        p.dateOfBirth = QStringLiteral("spring 1990");
        QCOMPARE(p.ageWithBirthDate(), QStringLiteral("spring 1990"));
        // Counted back from today so that the expected age of 30 holds whenever the test runs.
        p.dateOfBirth = QDate::currentDate().addYears(-30).toString(Qt::ISODate);
        QCOMPARE(p.ageWithBirthDate(), QStringLiteral("30 (") + QDate::currentDate().addYears(-30).toString("dd/MM/yyyy")
                                           + QLatin1Char(')'));
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << "sara ali ahmed" << "SA";
        QTest::newRow("one word") << "sara" << "S";
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("only blanks") << "   " << "?";
        QTest::newRow("leading blank, one word") << " sara" << "S";
        QTest::newRow("surrounding blanks") << "  sara ahmed  " << "SA";
        QTest::newRow("Arabic") << QString::fromUtf8("سارا أحمد") << QString::fromUtf8("سأ");
        // These letters take two UTF-16 units each. Taking one QChar per word would cut them in
        // half and give invalid text.
        QTest::newRow("letter outside the basic plane") << QString::fromUtf8("𝒜lice 𝒷ob") << QString::fromUtf8("𝒜𝒷");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        Patient p;
        p.fullName = name;
        QCOMPARE(p.initials(), initials);
    }
};

ORVANE_TEST(PatientTest)
#include "patient_test.moc"
