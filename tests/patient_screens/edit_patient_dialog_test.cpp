/*
 * Runs the patient edit dialog and the medical section against a test clinic and checks what they
 * show, what they refuse and what ends up in the stored record. The dialog tests store a patient,
 * sign in a user with a role, open the dialog on a host widget, fill in the form and click its
 * action button. A save runs on after the click, so they wait for its visible end and then read
 * the raw document back. Saved patients also come back through a callback into a list shared by
 * the tests, which is emptied before each one.
 */
#include "patient_screens_clinic.h"
#include "platform/system/url_opener.h"
#include "screens/patients/edit_patient_dialog.h"
#include "screens/patients/medical_section.h"
#include "screens/patients/patient_form.h"
#include "services/patients/patient_account_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/patients/portal_credentials_prompt.h"
#include "widgets/text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using screens::EditPatientDialog;
using screens::MedicalSection;
using services::PatientService;
namespace ts = testing_support;

class EditPatientDialogTest : public QObject {
    Q_OBJECT
    ts::PatientScreensClinic m_clinic;
    // Patients handed to the dialog's callback, in order. Since init() empties the list, a size of
    // 1 means that this test's save was reported exactly once.
    QList<models::Patient> m_updated;

    models::AppUser signIn(const QString& role)
    {
        const QString email = role + QStringLiteral("@clinic.test");
        const QString password = QStringLiteral("secret-123");
        models::AppUser user;
        user.id = ts::addStaff(*m_clinic.app, email, password, role);
        user.role = role;
        user.email = email;
        ts::waitFor(m_clinic.app->directory().signInWithEmailAndPassword(email, password));
        return user;
    }
    // The tests call this before signIn(), so the record with its medical facts is in place before
    // the role under test signs in. The id of the returned patient leads to the stored document.
    models::Patient storedPatient()
    {
        models::Patient p;
        p.fullName = QStringLiteral("Nawroz Karim");
        p.phone = QStringLiteral("7501230000");
        p.patientNumber = QStringLiteral("P-1");
        p.allergies = {QStringLiteral("penicillin")};
        p.notes = QStringLiteral("asthma since childhood");
        // A fraction on purpose: the form has to show 15001, and a save has to store 15001.
        p.visitPrice = 15000.6;
        // Free text instead of a date, to prove that a save hands it back unchanged and does not
        // drop what it cannot read as a date.
        p.dateOfBirth = QStringLiteral("around 1980");
        return ts::waitFor(PatientService(m_clinic.db).addPatient(p));
    }
    // The tests go on using the returned pointer after the dialog has closed, to ask whether it is
    // still visible, so host has to outlive those checks.
    EditPatientDialog* makeDialog(QWidget* host, const models::AppUser& user, const models::Patient& patient)
    {
        auto* dialog = new EditPatientDialog(m_clinic.strings(), user, patient, PatientService(m_clinic.db),
                                             [this](const models::Patient& p) { m_updated.append(p); }, host);
        dialog->show();
        return dialog;
    }
    // Reads the document itself and not a Patient, so the tests compare the values in their stored
    // form, such as a list of allergies kept as one string.
    cloud::ValueMap docOf(const QString& id)
    {
        return ts::waitFor(m_clinic.db.doc(QStringLiteral("patients/") + id).get()).data();
    }
    // Call it before the click that saves, since the prompt comes up in the course of the save.
    // The text is read before the prompt is closed, and the string must live until then because
    // the handler keeps a pointer to it.
    static void closeNextPrompt(QString* passwordLine)
    {
        ts::onNextDialog<widgets::PortalCredentialsPrompt>([passwordLine](widgets::PortalCredentialsPrompt* prompt) {
            *passwordLine = prompt->findChild<QLabel*>(QStringLiteral("portalPasswordLine"))->text();
            prompt->closeButton()->click();
        }, ts::kPromptAttempts);
    }

private slots:
    void init()
    {
        m_clinic.open();
        m_updated.clear();
        // Answers true for any link without opening it, so a test run starts no browser or other
        // program.
        platform::UrlOpener::setHandlerForTesting([](const QUrl&) { return true; });
    }
    void cleanup()
    {
        // The handler is set on the class and not on an object, so it would stay in force for
        // later tests if it were not taken out here.
        platform::UrlOpener::setHandlerForTesting({});
        m_clinic.close();
    }

    void medicalFactsFollowTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("medical");
        QTest::newRow("doctor") << "doctor" << true;
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("receptionist") << "receptionist" << false;
    }
    // Checks one rule in three places: what the section shows, which fields the dialog has, and
    // what the service accepts when it is called without any form.
    void medicalFactsFollowTheRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, medical);
        const models::Patient patient = storedPatient();
        const models::AppUser user = signIn(role);

        // The record's section: the facts for doctors, the lock line for the rest.
        MedicalSection section(m_clinic.strings(), user, patient);
        QCOMPARE(section.showsFacts(), medical);
        // The allergy may stand in any of the section's labels, within a longer text, so one hit
        // among them is enough.
        bool allergyOnScreen = false;
        for (const QLabel* label : section.findChildren<QLabel*>())
            allergyOnScreen = allergyOnScreen || label->text().contains(QStringLiteral("penicillin"));
        QCOMPARE(allergyOnScreen, medical);

        // The dialog: the fields only for doctors; a receptionist's save leaves the facts as stored.
        QWidget host;
        host.show();
        EditPatientDialog* dialog = makeDialog(&host, user, patient);
        // For a receptionist these fields do not exist at all and the getters give null, which is
        // why the medical fields are filled in under the check of the role.
        QCOMPARE(dialog->form()->allergiesField() != nullptr, medical);
        QCOMPARE(dialog->form()->notesEdit() != nullptr, medical);
        if (medical) {
            QCOMPARE(dialog->form()->allergiesField()->text(), QStringLiteral("penicillin"));
            // The text is split at the commas, trimmed, and its blank part dropped: "penicillin, ,
            // latex " becomes penicillin and latex, stored as "penicillin • latex".
            dialog->form()->allergiesField()->setText(QStringLiteral("penicillin, , latex "));
            dialog->form()->medicationsField()->setText(QStringLiteral("Aspirin"));
        }
        // A field that both roles may change. Finding "Erbil" in the document proves that the save
        // went through, so the unchanged facts of a receptionist's patient are not just the result
        // of a save that never ran.
        dialog->form()->locationField()->setText(QStringLiteral("Erbil"));
        QString passwordLine;
        // The stored phone has no login yet, so this save makes one and shows its password. The
        // text is of no interest here, but the prompt has to be closed.
        closeNextPrompt(&passwordLine);
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), ts::kPasswordHashWaitMs);
        const cloud::ValueMap doc = docOf(patient.id);
        QCOMPARE(doc.value(QStringLiteral("location")).toString(), QStringLiteral("Erbil"));
        // A receptionist's form has no allergies to send. A save that took the absent field for an
        // empty one would wipe "penicillin" here.
        QCOMPARE(doc.value(QStringLiteral("allergies")).toString(),
                 medical ? QStringLiteral("penicillin • latex") : QStringLiteral("penicillin"));
        QCOMPARE(doc.value(QStringLiteral("notes")).toString(), QStringLiteral("asthma since childhood"));
        QCOMPARE(m_updated.size(), 1);

        // The service holds the same rule for any caller.
        const PatientService service(m_clinic.db);
        // Turns true for permission-denied alone. If a receptionist's call went through, or failed
        // with another code, it would stay false and the comparison below would fail.
        bool refused = false;
        try {
            ts::waitFor(service.updatePatient(patient.id, {{"chronicConditions", cloud::ValueList{"Diabetes"}}}));
        } catch (const cloud::CloudError& error) {
            refused = error.code() == QLatin1String("permission-denied");
        }
        QCOMPARE(refused, !medical);
    }

    // Allergies bring up the banner and notes the card, each without the other. Notes made of
    // spaces count as none, while spaces around a word do no harm.
    void sectionShowsWhatThePatientHas_data()
    {
        QTest::addColumn<QStringList>("allergies");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("card");
        QTest::newRow("allergies only") << QStringList{"latex"} << "" << true << false;
        QTest::newRow("notes only") << QStringList{} << "  careful  " << false << true;
        QTest::newRow("blank notes only") << QStringList{} << "   " << false << false;
    }
    void sectionShowsWhatThePatientHas()
    {
        QFETCH(QStringList, allergies);
        QFETCH(QString, notes);
        QFETCH(bool, banner);
        QFETCH(bool, card);
        // Nobody is signed in and nothing is stored: the section works from the user and patient
        // it is given. The doctor's role keeps the role rule from hiding what the rows are about.
        models::AppUser doctor;
        doctor.role = QStringLiteral("doctor");
        models::Patient patient;
        patient.allergies = allergies;
        patient.notes = notes;
        const MedicalSection section(m_clinic.strings(), doctor, patient);
        QCOMPARE(section.hasAllergyBanner(), banner);
        QCOMPARE(section.hasCard(), card);
    }

    void phoneAndPasswordAreCheckedBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // Without its leading 0 this number has nine digits, one fewer than the stored 7501230000.
        QTest::newRow("10 digits with 0") << "0750123456" << "" << "invalidPhone";
        // Eleven digits, as many as the valid 07501230000, so a check of the length alone would
        // let it pass.
        QTest::newRow("00 and nine digits") << "00750123456" << "" << "invalidPhone";
        // The phone is valid here, which leaves the password as the one reason to refuse.
        QTest::newRow("five-letter password") << "07501230000" << "abc12" << "passwordTooShort";
    }
    void phoneAndPasswordAreCheckedBeforeAnyWrite()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, error);
        const models::Patient patient = storedPatient();
        const models::AppUser user = signIn(QStringLiteral("doctor"));
        const cloud::ValueMap before = docOf(patient.id);
        QWidget host;
        host.show();
        EditPatientDialog* dialog = makeDialog(&host, user, patient);
        dialog->form()->phoneField()->setText(phone);
        dialog->form()->setPassword(password);
        // A valid change that would be written if the dialog saved the good fields and refused
        // just the bad one. The comparison of the whole document at the end would show it.
        dialog->form()->nameField()->setText(QStringLiteral("Changed Name"));
        dialog->actionButton()->click();
        // The form reports both problems through phoneError(), the short password too.
        const QString expected = error == QLatin1String("invalidPhone") ? m_clinic.strings().invalidPhone()
                                                                        : m_clinic.strings().passwordTooShort();
        QCOMPARE(dialog->form()->phoneError(), expected);
        // There is no wait after the click: the refusal has to be complete when click() returns,
        // with the dialog still open for a correction.
        QVERIFY(!dialog->isSaving());
        QVERIFY(dialog->isVisible());
        // Read after the refusal: a write it had let through would have been asked for before.
        QCOMPARE(docOf(patient.id), before);
    }

    void savingKeepsWhatWasNotTouchedAndRoundsThePrice()
    {
        const models::Patient patient = storedPatient();
        const models::AppUser user = signIn(QStringLiteral("doctor"));
        QWidget host;
        host.show();
        EditPatientDialog* dialog = makeDialog(&host, user, patient);
        // The price is already rounded when the form opens, 15000.6 to 15001, so saving an
        // untouched price still changes the stored number.
        QCOMPARE(dialog->form()->priceField()->text(), QStringLiteral("15001"));
        QCOMPARE(dialog->form()->birthDateField()->text(), QStringLiteral("around 1980"));
        // The same number as the stored one, typed with its leading 0. The save must drop the 0,
        // or the phone and the portal email made from it would both differ.
        dialog->form()->phoneField()->setText(QStringLiteral("07501230000"));
        // No login for this phone yet: one is made with a new password, and shown.
        QString passwordLine;
        closeNextPrompt(&passwordLine);
        dialog->actionButton()->click();
        dialog->actionButton()->click(); // ignored while the first save runs
        // The prompt's handler fills this string, so the wait ends once the password has been
        // shown. The edit dialog must be gone by then.
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        QVERIFY(!dialog->isVisible());
        const cloud::ValueMap doc = docOf(patient.id);
        QCOMPARE(doc.value(QStringLiteral("phone")).toString(), QStringLiteral("7501230000"));
        QCOMPARE(doc.value(QStringLiteral("visitPrice")).toDouble(), 15001.0);
        QCOMPARE(doc.value(QStringLiteral("dateOfBirth")).toString(), QStringLiteral("around 1980"));
        QCOMPARE(doc.value(QStringLiteral("patientNumber")).toString(), QStringLiteral("P-1"));
        QCOMPARE(doc.value(QStringLiteral("portalEmail")).toString(), QStringLiteral("7501230000@portal.test"));
        // The test cannot know the new password, so it compares the length of the line: the
        // label's text and ten more characters.
        QCOMPARE(passwordLine.size(), m_clinic.strings().portalPassword().size() + 2 + 8);
        // Two clicks but one report: a second save would have added another patient to the list.
        QCOMPARE(m_updated.size(), 1);
        // The callback must carry the price as it was stored, not the 15000.6 the dialog was
        // opened with.
        QCOMPARE(m_updated.first().visitPrice, std::optional<double>(15001.0));
    }

    // An emptied price field has to be stored as null. A 0 would say that the visit is free, which
    // is something else than having no price.
    void clearedPriceIsStoredEmpty()
    {
        const models::Patient patient = storedPatient();
        const models::AppUser user = signIn(QStringLiteral("receptionist"));
        // The phone's login exists: nothing is shown after the save.
        ts::waitFor(services::PatientAccountService(m_clinic.db).createOrLinkAccount(QStringLiteral("kept-pass"), patient.id,
                                                                                     patient.phone));
        QWidget host;
        host.show();
        EditPatientDialog* dialog = makeDialog(&host, user, patient);
        dialog->form()->priceField()->setText(QString());
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), ts::kPasswordHashWaitMs);
        QVERIFY(docOf(patient.id).value(QStringLiteral("visitPrice")).isNull());
        QVERIFY(!widgets::MessageBar::current(&host));
    }

    // The save writes the details first and sets the password after that, so a failure in the
    // second step must leave the new name in place.
    void failedPasswordResetIsShownAfterTheDetailsAreSaved()
    {
        const models::Patient patient = storedPatient();
        const models::AppUser user = signIn(QStringLiteral("doctor"));
        // With a login already there, the password typed below is a reset and not the first
        // password of a new login.
        ts::waitFor(services::PatientAccountService(m_clinic.db).createOrLinkAccount(QStringLiteral("old-pass"), patient.id,
                                                                                     patient.phone));
        QWidget host;
        host.show();
        EditPatientDialog* dialog = makeDialog(&host, user, patient);
        dialog->form()->nameField()->setText(QStringLiteral("Nawroz K."));
        // This device has no clinic code saved, so the directory cannot be asked to set the password.
        dialog->form()->setPassword(QStringLiteral("new-pass-1"));
        dialog->actionButton()->click();
        // The message is looked for on the host, because the dialog has closed by the time it
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT(widgets::MessageBar::current(&host), ts::kPasswordHashWaitMs);
        QCOMPARE(widgets::MessageBar::current(&host)->text(), m_clinic.strings().somethingWentWrong());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(docOf(patient.id).value(QStringLiteral("fullName")).toString(), QStringLiteral("Nawroz K."));
    }
};

ORVANE_TEST(EditPatientDialogTest)
#include "edit_patient_dialog_test.moc"
