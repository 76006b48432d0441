/*
 * Renders the patient widgets to PNG files, once per language row. One clinic, opened in
 * initTestCase, serves both rows, and its eight patients fill the page and the picker. screens()
 * sets the language and the edition, builds each widget in its own block so that it is gone before
 * the next one, and hands it to save(), which settles it and grabs it. Theme and edition are set
 * through static calls, so cleanupTestCase puts them back before it closes the clinic.
 */
#include "branding/app_vertical.h"
#include "patient_screens_clinic.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/patients/edit_patient_dialog.h"
#include "screens/patients/medical_section.h"
#include "screens/patients/patient_form.h"
#include "screens/patients/patients_screen.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_picker_dialog.h"
#include "widgets/patients/portal_credentials_prompt.h"

#include <QVBoxLayout>

// Pictures of the patients page, the picker, the add and edit dialogs, the medical section and the login
// prompt in Arabic and English, saved into the build folder's screenshots/patient_screens for a person to
// look at (direction, clipping). Nothing is asserted beyond the pictures being written.
class PatientScreenshotsTest : public QObject {
    Q_OBJECT
    testing_support::PatientScreensClinic m_clinic;

    // Once the widget is laid out and nothing is left to run (a picture of one still changing is taken all the same).
    void save(QWidget& widget, const QString& name)
    {
        testing_support::settle(&widget);
        const QString file = testing_support::PatientScreensClinic::screenshotFolder().filePath(name + QStringLiteral(".png"));
        // A failed check returns from save() only, not from screens(): the test is marked as
        // failed, but the pictures after this one are still taken.
        QVERIFY2(widget.grab().save(file), qPrintable(file));
    }
    // Built in memory and handed straight to the widgets, so the clinic's stored list keeps just
    // the patients added in initTestCase.
    models::Patient richPatient() const
    {
        models::Patient p;
        p.id = QStringLiteral("shot");
        p.fullName = QStringLiteral("محمد علي حسن");
        p.phone = QStringLiteral("7501234567");
        p.patientNumber = QStringLiteral("P-12345678");
        p.dateOfBirth = QStringLiteral("1988-04-12");
        p.gender = QStringLiteral("male");
        p.bloodType = QStringLiteral("O+");
        p.location = QStringLiteral("Duhok");
        p.maritalStatus = QStringLiteral("married");
        p.allergies = {QStringLiteral("Penicillin"), QStringLiteral("Latex")};
        p.chronicConditions = {QStringLiteral("Diabetes"), QStringLiteral("Hypertension")};
        p.activeMedications = {QStringLiteral("Metformin 500"), QStringLiteral("Aspirin")};
        p.notes = QStringLiteral("Prefers morning appointments.");
        p.visitPrice = 25000;
        return p;
    }

private slots:
    void initTestCase()
    {
        m_clinic.open();
        const QStringList names{"محمد علي حسن", "سارا کەریم", "Zana Omer", "ئاراس کەریم مصطفى عبدالرحمن الجبوري", "Lana Aziz",
                                "هدى رشيد", "Dilan Sami", "أحمد صالح"};
        // The phone is 75 followed by the index padded to eight digits, so index 3 gives
        // 7500000003. Index 4, Lana Aziz, gets none, which puts one patient without a phone among
        // the pictured ones.
        for (int i = 0; i < names.size(); ++i)
            m_clinic.add(names[i], i == 4 ? QString() : QStringLiteral("75%1").arg(i, 8, 10, QLatin1Char('0')));
    }
    void cleanupTestCase()
    {
        // The last row leaves the English theme applied, and these settings outlast this object,
        // so a test running later in the same process would otherwise inherit them.
        Vertical::setCurrent(AppVertical::medical);
        testing_support::PatientScreensClinic::useTheme(QStringLiteral("ar"));
        m_clinic.close();
    }

    void screens_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("ar") << "ar";
        QTest::newRow("en") << "en";
    }
    void screens()
    {
        QFETCH(QString, language);
        // The language reaches the widgets by three routes: the applied theme, the strings passed
        // to the dialogs, and the locale provider passed to the page. All three must agree or a
        // picture mixes languages.
        testing_support::PatientScreensClinic::useTheme(language);
        const l10n::AppStrings& s = testing_support::PatientScreensClinic::strings(language);
        l10n::LocaleProvider locale;
        locale.setLocale(language);
        models::AppUser doctor;
        doctor.role = QStringLiteral("doctor");

        {
            screens::PatientsScreen page(doctor, locale, {}, nullptr, services::PatientService(m_clinic.db));
            page.resize(1000, 700);
            page.show();
            // Without this wait the picture could show the page still loading. If the wait runs
            // out, screens() returns here and the rest of this language's pictures are not taken.
            QTRY_VERIFY(!page.controller()->isLoading());
            save(page, QStringLiteral("patients-page-") + language);
        }
        {
            // host is declared before picker, so picker is destroyed first. The other way round,
            // host would delete its child, which lives on the stack.
            QWidget host;
            host.resize(1000, 760);
            host.show();
            widgets::PatientPickerDialog picker(s.startVisit(), s, &host, services::PatientService(m_clinic.db));
            picker.show();
            QTRY_VERIFY(!picker.showsProgress());
            save(picker, QStringLiteral("picker-") + language);
        }
        // The edition is set before each dialog is built. The dental pass takes two pictures, the
        // form as it opens and then with its other information shown.
        for (const AppVertical edition : {AppVertical::medical, AppVertical::dental}) {
            Vertical::setCurrent(edition);
            screens::AddPatientDialog dialog(s, services::PatientService(m_clinic.db), {});
            dialog.show();
            save(dialog, QStringLiteral("add-patient-") + Vertical::name(edition) + QLatin1Char('-') + language);
            if (edition == AppVertical::dental) {
                dialog.form()->setOtherInformationShown(true);
                save(dialog, QStringLiteral("add-patient-dental-open-") + language);
            }
        }
        // The loop ends with dental current, so the widgets below would otherwise be built under
        // that edition.
        Vertical::setCurrent(AppVertical::medical);
        {
            screens::EditPatientDialog dialog(s, doctor, richPatient(), services::PatientService(m_clinic.db), {});
            dialog.show();
            save(dialog, QStringLiteral("edit-patient-") + language);
        }
        {
            // The sections are plain children and take their direction from box. The same patient
            // is shown to a doctor above and a receptionist below, so any difference by role can
            // be seen in one picture; the stretch takes up the spare height under them.
            QWidget box;
            box.setLayoutDirection(s.direction());
            box.resize(600, 320);
            auto* column = new QVBoxLayout(&box);
            column->addWidget(new screens::MedicalSection(s, doctor, richPatient(), &box));
            models::AppUser receptionist;
            receptionist.role = QStringLiteral("receptionist");
            column->addWidget(new screens::MedicalSection(s, receptionist, richPatient(), &box));
            column->addStretch(1);
            box.show();
            save(box, QStringLiteral("medical-section-") + language);
        }
        {
            widgets::PortalCredentialsPrompt prompt(s, QStringLiteral("7501234567"), QStringLiteral("k7mz2qpa"));
            prompt.show();
            save(prompt, QStringLiteral("credentials-prompt-") + language);
        }
    }
};

ORVANE_TEST(PatientScreenshotsTest)
#include "patient_screenshots_test.moc"
