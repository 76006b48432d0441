/*
 * Checks how the clinic's papers are named, added, renamed, removed and read back, and which roles
 * may do so. Before each test init() makes a separate cloud project with an admin, a doctor and a
 * receptionist and leaves the admin signed in; cleanup() takes it down. A test builds one or more
 * services over that database, awaits their calls with waitFor(), then compares the lists they
 * hold in memory with the stored settings document.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "services/visits/paper_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>

using services::PaperAddError;
using services::PaperService;

namespace {

// Gives "id=name" strings, so one comparison covers id, name and order. A built-in paper without
// an override ends in a bare "=", as in "note=".
QStringList paperNames(const QList<models::PaperType>& papers)
{
    QStringList names;
    for (const models::PaperType& p : papers)
        names << p.id + "=" + p.name;
    return names;
}

} // namespace

class PaperServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Qt Test uses one object for the whole run and calls init() for each test and data row, so
    // counting up gives a new project id each time.
    int m_project = 0;

    cloud::ValueMap config() { return testing_support::waitFor(m_db.doc("clinic_settings/config").get()).data(); }

private slots:
    // Qt Test does not run this slot as a test because it takes an argument. The role must be one
    // of the three that init() made an account for.
    void signInAs(const QString& role)
    {
        cloud::UserDirectory directory = cloud::CloudApp::find()->directory();
        testing_support::waitFor(directory.signOut());
        testing_support::waitFor(directory.signInWithEmailAndPassword(role + "@papers.test", "papers-password"));
    }

    void init()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("paper-service-test-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        cloud::CloudApp& app = cloud::CloudApp::initializeApp(options);
        m_db = app.database();
        for (const QString role : {"admin", "doctor", "receptionist"})
            testing_support::addStaff(app, role + "@papers.test", "papers-password", role);
        signInAs("admin");
    }
    void cleanup()
    {
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void namesAreNormalised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normal");
        QTest::newRow("spaces") << "  Eye   exam " << "Eye exam";
        // 45 letters are cut to 40. In the next row the first 40 characters end in a space, which
        // goes too, leaving 39.
        QTest::newRow("too long") << QString(45, 'a') << QString(40, 'a');
        QTest::newRow("cut at a space") << QString(39, 'a') + " b" << QString(39, 'a');
    }
    void namesAreNormalised()
    {
        QFETCH(QString, name);
        QFETCH(QString, normal);
        QCOMPARE(PaperService::normalizeName(name), normal);
    }

    void addingChecksNamesIdsAndTheLimit()
    {
        PaperService papers(m_db);
        QCOMPARE(testing_support::waitFor(papers.add("Eye exam")), std::nullopt);
        QCOMPARE(testing_support::waitFor(papers.add("EYE EXAM")), PaperAddError::duplicate);
        // Only "Eye exam" has been added so far, so this clash is with a built-in paper.
        QCOMPARE(testing_support::waitFor(papers.add("summary")), PaperAddError::duplicate);
        QCOMPARE(testing_support::waitFor(papers.add("Eye-exam!")), std::nullopt); // same slug: the next free id
        QCOMPARE(testing_support::waitFor(papers.add("   ")), PaperAddError::empty);
        QCOMPARE(papers.custom().at(0).id, QStringLiteral("paper-eye-exam"));
        QCOMPARE(papers.custom().at(1).id, QStringLiteral("paper-eye-exam-2"));
        // The name has no letters a Latin slug could use, so the id is "paper-" and digits.
        QVERIFY(PaperService::newPaperId(QStringLiteral("فحص"), {}).contains(QRegularExpression("^paper-\\d+$")));

        // A renamed built-in paper is an override and does not count against the 20.
        testing_support::waitFor(papers.rename(models::builtInPapers().at(1), "Notes"));
        // Two papers exist, so 3 to 20 adds eighteen and reaches the limit of 20.
        for (int i = 3; i <= 20; ++i)
            QCOMPARE(testing_support::waitFor(papers.add(QStringLiteral("Paper %1").arg(i))), std::nullopt);
        QCOMPARE(testing_support::waitFor(papers.add("One more")), PaperAddError::full);
        // The twenty added papers and the one override share the stored list; the refused paper is
        // not in it.
        QCOMPARE(config().value("papers").toList().size(), 21);
    }

    void renameAndResetOfABuiltInPaper()
    {
        PaperService papers(m_db);
        testing_support::waitFor(papers.load());
        const QList<models::PaperType> builtIn = models::builtInPapers();
        const models::PaperType note
            = *std::find_if(builtIn.cbegin(), builtIn.cend(), [](const auto& p) { return p.id == "note"; });
        testing_support::waitFor(papers.rename(note, "Clinical note"));
        QVERIFY(paperNames(papers.all()).contains("note=Clinical note"));
        testing_support::waitFor(papers.resetName(note));
        QVERIFY(paperNames(papers.all()).contains("note="));
        // The reset takes the override out of the stored list instead of saving an empty name
        // there.
        QCOMPARE(config().value("papers").toList().size(), 0);
    }

    // Two computers change the papers at the same time: neither erases the other's paper.
    void twoClientsKeepBothChanges()
    {
        PaperService first(m_db);
        PaperService second(m_db);
        testing_support::waitFor(first.load());
        // Both load before either writes, so what each holds is soon out of date.
        testing_support::waitFor(second.load());
        QCOMPARE(testing_support::waitFor(first.add("Eye exam")), std::nullopt);
        QCOMPARE(testing_support::waitFor(second.add("Skin exam")), std::nullopt);
        // The second add built on the stored list, not on what this service had loaded, and took
        // over the result.
        QCOMPARE(paperNames(second.custom()), (QStringList{"paper-eye-exam=Eye exam", "paper-skin-exam=Skin exam"}));
        // This service has not seen the skin exam, yet its removal must leave that paper stored. A
        // fresh service reads the outcome.
        testing_support::waitFor(first.remove(first.custom().at(0)));
        PaperService third(m_db);
        testing_support::waitFor(third.load());
        QCOMPARE(paperNames(third.custom()), QStringList{"paper-skin-exam=Skin exam"});

        // Forms likewise.
        const auto form = models::ClinicForm::fromMap(cloud::ValueMap{
            {"id", "form-consent"}, {"name", "Consent"},
            {"sections", cloud::ValueList{cloud::ValueMap{{"kind", "text"}, {"title", "Notes"}}}}});
        QVERIFY(form);
        QCOMPARE(testing_support::waitFor(first.addForm(*form)), std::nullopt);
        QVERIFY(!second.formById(QStringLiteral("form-consent")));
        testing_support::waitFor(second.removeForm("form-none"));
        QVERIFY(second.formById(QStringLiteral("form-consent"))); // the stored form came back with the write
        QVERIFY(!second.formById(QString()));
    }

    // The rule holds in the service, whatever a screen shows: nothing changes, here or stored, on a refusal.
    void rolesAreCheckedBeforeAnyChange()
    {
        const auto form = models::ClinicForm::fromMap(cloud::ValueMap{
            {"id", "form-consent"}, {"name", "Consent"},
            {"sections", cloud::ValueList{cloud::ValueMap{{"kind", "text"}, {"title", "Notes"}}}}});
        PaperService papers(m_db);
        QCOMPARE(testing_support::waitFor(papers.addForm(*form)), std::nullopt);
        QCOMPARE(testing_support::waitFor(papers.add("Eye exam")), std::nullopt);
        const models::PaperType eye = papers.custom().at(0);
        const models::PaperType note = models::builtInPapers().at(1);

        // A refusal arrives as a cloud error when the task is awaited, not as a PaperAddError.
        // Success gives false, and so does another error code.
        auto refused = [](auto task) {
            try {
                testing_support::waitFor(std::move(task));
            } catch (const cloud::CloudError& e) {
                return e.code() == QLatin1String("permission-denied");
            }
            return false;
        };
        // The service object stays the same across sign-ins, so the role has to be looked up when
        // a call is made, not at construction.
        signInAs("receptionist");
        QVERIFY(refused(papers.rename(eye, "Eyes")));
        QVERIFY(refused(papers.rename(note, "Notes")));
        QVERIFY(refused(papers.remove(eye)));
        QVERIFY(refused(papers.addForm(*form)));
        QVERIFY(refused(papers.removeForm("form-consent")));
        // A form is also listed as a paper, here after the added one.
        QCOMPARE(paperNames(papers.custom()), (QStringList{"paper-eye-exam=Eye exam", "form-consent=Consent"}));

        // A doctor may rename, reset and remove papers, but not remove a form.
        signInAs("doctor");
        QVERIFY(refused(papers.removeForm("form-consent")));
        QVERIFY(refused(papers.remove(papers.formPapers().at(0)))); // a form paper goes with the form rule
        testing_support::waitFor(papers.rename(note, "Notes"));
        QVERIFY(paperNames(papers.all()).contains(note.id + "=Notes"));
        testing_support::waitFor(papers.resetName(note));
        testing_support::waitFor(papers.remove(eye));
        QCOMPARE(paperNames(papers.custom()), QStringList{"form-consent=Consent"});
        QCOMPARE(config().value("papers").toList().size(), 0);
        QCOMPARE(config().value("forms").toList().size(), 1);
    }

    void storedListsAreReadWithTheirLimits()
    {
        cloud::ValueList stored;
        // Seventy entries plus a repeated id and a blank name make 72, of which reading gives back
        // 60. That limit is higher than the 20 for adding.
        for (int i = 0; i < 70; ++i)
            stored << cloud::ValueMap{{"id", QStringLiteral("paper-%1").arg(i)}, {"name", QStringLiteral("P %1").arg(i)}};
        stored.insert(1, cloud::ValueMap{{"id", "paper-0"}, {"name", "again"}});
        stored.insert(2, cloud::ValueMap{{"id", "paper-x"}, {"name", "  "}});
        QCOMPARE(PaperService::papersFromRaw(stored).size(), 60);

        // A clinic allergies paper hides the built-in one.
        PaperService papers(m_db);
        // Written straight to the document, past the service's own checks. The two ids differ, so
        // the match with the built-in paper is made through "content".
        testing_support::waitFor(m_db.doc("clinic_settings/config").set(
            {{"papers", cloud::ValueList{cloud::ValueMap{{"id", "paper-allergy"}, {"name", "Allergy"}, {"content", "allergies"}}}}}));
        testing_support::waitFor(papers.load());
        const QStringList all = paperNames(papers.all());
        QVERIFY(all.contains("paper-allergy=Allergy"));
        QVERIFY(!all.contains("paper-allergies="));
    }
};

ORVANE_TEST(PaperServiceTest)
#include "paper_service_test.moc"
