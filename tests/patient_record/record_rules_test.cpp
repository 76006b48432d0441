/*
 * Tests the rules behind the patient record screen as plain functions, with no clinic, database or
 * widget: which procedures stand on the timeline, how lab orders and results are formed, which
 * follow-ups are still to come, and how lines, times and titles read in each language. Small
 * builders make the models, and fixed dates keep results independent of the day the tests run
 * wherever a date is checked. Texts are compared with the string catalogues directly, so no
 * interface language has to be set first.
 */
#include "l10n/locale_provider.h"
#include "screens/patient_record/record_rules.h"
#include "support/test_registry.h"
#include "utils/text_direction.h"

#include <QTest>

using namespace screens::record;

namespace {

models::Visit rulesVisit(const QString& id, const QDateTime& at)
{
    models::Visit v;
    v.id = id;
    v.date = at;
    return v;
}

// The defaults describe a completed procedure with no doctor and no visit, which is the kind that
// gets its own place on the timeline; a test passes only what departs from that. An empty
// completedAt leaves the planned time to decide the day.
models::Treatment rulesProcedure(const QString& name, std::optional<QDateTime> completedAt, const QDateTime& plannedAt,
                                 const QString& doctor = QString(), std::optional<QString> visitId = std::nullopt,
                                 models::TreatmentStatus status = models::TreatmentStatus::completed)
{
    models::Treatment t;
    t.procedureName = name;
    t.completedAt = completedAt;
    t.plannedAt = plannedAt;
    t.doctorName = doctor;
    t.visitId = visitId;
    t.status = status;
    return t;
}

// Takes the catalogue straight from the static lookup, so no LocaleProvider has to be created. The
// pointer is dereferenced unchecked, which relies on "en" being there.
const l10n::AppStrings& english()
{
    return *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
}

} // namespace

// Each test builds its own models and shares nothing with the others, so they can run in any
// order.
class RecordRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Follows four procedures through the filter and then through the merge with two visits.
    void procedureDaysJoinTheVisitsNewestFirst()
    {
        const QDateTime mayFirst(QDate(2026, 5, 1), QTime(10, 0));
        const QList<models::Visit> visits{rulesVisit(QStringLiteral("may1"), mayFirst),
                                          rulesVisit(QStringLiteral("apr30"), QDateTime(QDate(2026, 4, 30), QTime(9, 0)))};
        const QList<models::Treatment> treatments{
            rulesProcedure(QStringLiteral("Filling"), QDateTime(QDate(2026, 5, 1), QTime(15, 0)), mayFirst,
                           QStringLiteral("Dr Sara")),
            // Without a completion time it counts on its planned day.
            rulesProcedure(QStringLiteral("Scaling"), std::nullopt, QDateTime(QDate(2026, 5, 1), QTime(8, 0)),
                           QStringLiteral("  Dr Sara ")),
            rulesProcedure(QStringLiteral("Crown"), mayFirst, mayFirst, QString(), QStringLiteral("may1")),
            rulesProcedure(QStringLiteral("Plan"), std::nullopt, mayFirst, QString(), std::nullopt,
                           models::TreatmentStatus::planned),
        };
        const QList<models::Treatment> loose = looseCompletedProcedures(treatments);
        // Filling and Scaling remain. Crown is dropped because it belongs to visit may1, where it
        // is listed already, and Plan because it is only planned.
        QCOMPARE(loose.size(), 2);
        const QList<TimelineEntry> entries = timelineEntries(visits, loose);
        // Two visits plus one group: both loose procedures fall on 1 May and share a single entry.
        QCOMPARE(entries.size(), 3);
        // Filling was completed at 15:00, after the visit at 10:00, yet the visit comes first: on
        // the same day a visit stands before the procedures of that day.
        QCOMPARE(entries.at(0).visit->id, QStringLiteral("may1"));
        // An entry without a visit is a day of procedures, so visit has to be checked before it is
        // dereferenced.
        QVERIFY(!entries.at(1).visit);
        QCOMPARE(entries.at(1).procedures.size(), 2);
        QCOMPARE(entries.at(2).visit->id, QStringLiteral("apr30"));
        // One procedure has the name with spaces around it. Names are trimmed before they are
        // compared, so the doctor appears once.
        QCOMPARE(distinctDoctorNames(entries.at(1).procedures), QStringList{QStringLiteral("Dr Sara")});
    }

    // Both procedures belong to v1 and differ in status, so status alone decides which one is left
    // out.
    void visitProceduresLeaveCancelledOnesOut()
    {
        const QDateTime at(QDate(2026, 5, 1), QTime(10, 0));
        models::Treatment cancelled = rulesProcedure(QStringLiteral("X"), at, at, QString(), QStringLiteral("v1"),
                                                     models::TreatmentStatus::cancelled);
        models::Treatment done = rulesProcedure(QStringLiteral("Root canal"), at, at, QString(), QStringLiteral("v1"));
        done.toothNumbers = {11, 12};
        done.price = 100;
        // The discount is larger than the price on purpose: 100 less 150 would be -50, and the net
        // price must stop at 0.
        done.discount = 150;
        const QList<models::Treatment> own = visitProcedures({cancelled, done}, QStringLiteral("v1"));
        QCOMPARE(own.size(), 1);
        // The tooth numbers follow the name after a dot separator, joined by commas under a single
        // "Tooth".
        QCOMPARE(procedureLine(own.first(), english()), QStringLiteral("Root canal  ·  Tooth 11, 12"));
        QCOMPARE(own.first().netPrice(), 0.0);
    }

    void labOrdersTakeOneTestPerLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // Covers an empty line, spaces around a name and a Windows line ending. The carriage
        // return must not stay on "Urea", and the empty line must not become an order.
        QTest::newRow("blank lines and spaces") << QStringLiteral("CBC\n\n  Urea  \r\n") << QStringList{"CBC", "Urea"};
        QTest::newRow("only spaces") << QStringLiteral("   \n  ") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    // Every row shares the same patient and lab; the text alone decides how many orders come out.
    void labOrdersTakeOneTestPerLine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        models::Patient patient;
        patient.id = QStringLiteral("p1");
        patient.fullName = QStringLiteral("Layla");
        const QList<models::LabTest> orders =
            labTestOrders(text, patient, QStringLiteral("lab1"), QStringLiteral("City Lab"), QDateTime::currentDateTime());
        QStringList got;
        // For the rows without names this loop does not run at all, and the comparison of the
        // names after it is what proves that no order was made.
        for (const models::LabTest& t : orders) {
            got.append(t.testName);
            QCOMPARE(t.kind, models::LabTestKinds::test);
            QCOMPARE(t.status, models::LabTestStatus::pending);
            // These orders are made from the patient and not from a visit, so the visit id stays
            // empty.
            QCOMPARE(t.visitId, QString());
            // The lab name is optional in the model, so the expected value is wrapped to compare
            // like with like; an unset name would fail.
            QCOMPARE(t.labName, std::optional<QString>(QStringLiteral("City Lab")));
        }
        QCOMPARE(got, names);
    }

    // Builds one update with both flags true and one with both false, and compares the fields that
    // would be written.
    void labResultSetsOrClearsTheCompletionTime()
    {
        const QDateTime now(QDate(2026, 5, 1), QTime(9, 30));
        const cloud::ValueMap done = labResultUpdate(QStringLiteral(" 5.2 "), QString(), true, true, now);
        // The spaces around the typed result are dropped before it is stored.
        QCOMPARE(done.value(QStringLiteral("result")).toString(), QStringLiteral("5.2"));
        QCOMPARE(done.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        // The time is stored as a timestamp value, not as text.
        QVERIFY(done.value(QStringLiteral("completedAt")).isTimestamp());
        const cloud::ValueMap open = labResultUpdate(QString(), QString(), false, false, now);
        QCOMPARE(open.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        // The key has to be in the map with a null value. Checking contains() first keeps the null
        // check from passing merely because the key is absent, since a missing key would not say
        // that the time is to be cleared.
        QVERIFY(open.contains(QStringLiteral("completedAt")));
        QVERIFY(open.value(QStringLiteral("completedAt")).isNull());
    }

    void comingFollowUpsStartToday()
    {
        // Every booking made here is a follow-up, so only the day and the status can decide which
        // ones are kept.
        const auto booking = [](const QString& day, const QString& status) {
            models::Booking b;
            b.date = day;
            b.status = status;
            b.isFollowUp = true;
            return b;
        };
        const QList<models::Booking> coming = comingFollowUps(
            {booking(QStringLiteral("2026-04-30"), QStringLiteral("scheduled")),
             booking(QStringLiteral("2026-05-01"), QStringLiteral("scheduled")),
             booking(QStringLiteral("2026-05-03"), QStringLiteral("cancelled")),
             booking(QStringLiteral("2026-05-04"), QStringLiteral("scheduled"))},
            QStringLiteral("2026-05-01"));
        // Today's booking and the one on 4 May stay. 30 April is past, and 3 May lies ahead but is
        // cancelled.
        QCOMPARE(coming.size(), 2);
        // The filter takes today as text while the line takes a QDate; both must name the same day
        // for the wording to fit.
        const QDate today(2026, 5, 1);
        QCOMPARE(followUpLine(coming.at(0), today, english()), QStringLiteral("01/05/2026  ·  Today"));
        // From 1 May to 4 May is 3 days, and a difference of 0 reads "Today" instead of a count.
        QCOMPARE(followUpLine(coming.at(1), today, english()), QStringLiteral("04/05/2026  ·  In 3 days"));
    }

    void factsLineShowsWhatIsKnown()
    {
        models::Patient patient;
        patient.patientNumber = QStringLiteral("12");
        // Each value is isolated so that a right-to-left line keeps it in its own order ("O+", never "+O").
        const auto bare = [](const QString& line) { return utils::withoutDirectionMarks(line); };
        // With only the number known the line is that one value, with no separators left for the
        // missing ones.
        QCOMPARE(factsLine(patient, english(), true, QStringLiteral("IQD")), utils::isolatedLtr(QStringLiteral("#12")));
        // Stored as year, month, day; the line shows it as day, month, year, so 1990-03-15 becomes
        // 15/03/1990.
        patient.dateOfBirth = QStringLiteral("1990-03-15");
        patient.gender = QStringLiteral("female");
        patient.bloodType = QStringLiteral("O+");
        patient.visitPrice = 25000;
        // The direction marks are removed here so that the visible text can be compared as a
        // whole: the order of the values, the separators and the thousands comma in 25,000.
        QCOMPARE(bare(factsLine(patient, english(), true, QStringLiteral("IQD"))),
                 QStringLiteral("#12  ·  15/03/1990  ·  Female  ·  O+  ·  25,000 IQD"));
        QVERIFY(factsLine(patient, english(), true, QStringLiteral("IQD")).contains(utils::isolatedLtr(QStringLiteral("O+"))));
        // The blood type is medical information.
        QVERIFY(!factsLine(patient, english(), false, QStringLiteral("IQD")).contains(QStringLiteral("O+")));
    }

    // The half of the day in the language's own words, Western digits in every language.
    void visitTimeUsesTheLanguagesMarks()
    {
        // 21:05 gives 9:05, with no zero before the hour but one kept in the minutes.
        const QDateTime evening(QDate(2026, 5, 1), QTime(21, 5));
        QCOMPARE(visitTimeText(english(), evening), QStringLiteral("9:05 PM"));
        QCOMPARE(visitTimeText(*l10n::LocaleProvider::catalogueFor(QStringLiteral("ckb")), evening),
            QStringLiteral("9:05 د.ن"));
        // Half past midnight is hour 0, which a twelve-hour clock shows as 12 with the morning
        // mark.
        QCOMPARE(visitTimeText(*l10n::LocaleProvider::catalogueFor(QStringLiteral("ar")),
                     QDateTime(QDate(2026, 5, 1), QTime(0, 30))),
            QStringLiteral("12:30 ص"));
    }

    // The stored English word of an item's type reads in the interface language; a clinic paper's name and
    // older free titles stay as they were written.
    void itemTitlesFollowTheLanguage_data()
    {
        // The item's type travels through the table as an int and is cast back to the enum in the
        // test.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("paperName");
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<QString>("expected");
        // Translated expectations come from the catalogues themselves, so a changed translation
        // does not break these rows. Titles that must stay as written are given as literals.
        const l10n::AppStrings& ar = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ar"));
        const l10n::AppStrings& ckb = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ckb"));
        using T = models::VisitItemType;
        QTest::newRow("note in Arabic") << "ar" << int(T::note) << "Note"
                                        << ""
                                        << "" << ar.itemNote();
        QTest::newRow("medicine in Sorani") << "ckb" << int(T::medicine) << "Medicine"
                                            << ""
                                            << "" << ckb.itemMedicine();
        QTest::newRow("x-ray in Arabic") << "ar" << int(T::xray) << "X-ray"
                                         << ""
                                         << "" << ar.xray();
        // Two spaces count as no title, so the word for the item's type takes their place.
        QTest::newRow("blank title") << "ar" << int(T::other) << "  "
                                     << ""
                                     << "" << ar.itemOther();
        QTest::newRow("English word in English") << "en" << int(T::test) << "Test"
                                                 << ""
                                                 << ""
                                                 << "Test";
        // The title equals the stored word for a note, which alone would be translated. The paper
        // name says that it is a clinic's own paper, and that wins.
        QTest::newRow("clinic paper named like a type") << "ar" << int(T::note) << "Note"
                                                        << "Note"
                                                        << ""
                                                        << "Note";
        QTest::newRow("clinic paper") << "ar" << int(T::note) << "Referral letter"
                                      << "Referral letter"
                                      << ""
                                      << "Referral letter";
        // The visit's own account is a note of the paper "summary": it reads by its own name.
        QTest::newRow("account of the visit in Sorani") << "ckb" << int(T::note) << "Note"
                                                        << ""
                                                        << "summary" << ckb.whatHappened();
        // The paper id decides before the title is looked at: even an empty title reads as the
        // account of the visit and not as a plain note.
        QTest::newRow("account of the visit, untitled") << "ar" << int(T::note) << ""
                                                        << ""
                                                        << "summary" << ar.whatHappened();
        // "CBC" is not the stored word for its type, so it is taken as a title someone wrote and
        // is left alone in Arabic too.
        QTest::newRow("older free title") << "ar" << int(T::test) << "CBC"
                                          << ""
                                          << ""
                                          << "CBC";
    }

    // Builds one item from the row and asks for its title in the row's language.
    void itemTitlesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QString, paperName);
        QFETCH(QString, paperId);
        QFETCH(QString, expected);
        models::VisitItem item;
        // Set only when the row has a value, so that an item without a paper keeps the model's
        // default instead of being given an empty string. The paper name is handled in the same
        // way.
        if (!paperId.isEmpty())
            item.paperId = paperId;
        item.type = models::VisitItemType(type);
        item.title = stored;
        if (!paperName.isEmpty())
            item.paperName = paperName;
        // The language code must have a catalogue, because the result is dereferenced at once; the
        // rows use "ar", "ckb" and "en".
        QCOMPARE(itemTitle(item, *l10n::LocaleProvider::catalogueFor(language)), expected);
    }
};

ORVANE_TEST(RecordRulesTest)
#include "record_rules_test.moc"
