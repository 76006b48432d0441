// Pictures of the patient record for a person to look at: both editions, English and Arabic, with a
// visit history, procedures, a lab order and a follow-up. Saved into the build folder's
// screenshots/patient_record/; nothing is asserted beyond the record having loaded.

#include "models/dental_account.h"
#include "record_clinic.h"
#include "screens/patient_record/follow_ups_card.h"
#include "screens/patient_record/lab_tests_tab.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "services/appointments/booking_service.h"
#include "services/lab/lab_test_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "utils/date_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>


namespace ts = testing_support;

// Each data row gets its own clinic: record() opens it, fills it through the services, then draws
// the screen and saves two pictures. The clinic is a member rather than a local so that cleanup()
// can still close it when a check has ended record() early.
class RecordScreenshotsTest : public QObject {
    Q_OBJECT

    ts::RecordClinic m_clinic;

private slots:
    // Runs after each data row, also after a failed check. The theme belongs to the whole
    // application, so the Arabic rows would otherwise leave theirs to whatever runs next.
    void cleanup()
    {
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
        m_clinic.close();
    }

    void record_data()
    {
        // Column names must match the QFETCH names in record(). The row's tag becomes the start of
        // the file names: dental_ar gives dental_ar_history.png and dental_ar_lab.png.
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("language");
        QTest::newRow("medical_en") << false << QStringLiteral("en");
        QTest::newRow("medical_ar") << false << QStringLiteral("ar");
        QTest::newRow("dental_en") << true << QStringLiteral("en");
        QTest::newRow("dental_ar") << true << QStringLiteral("ar");
    }
    void record()
    {
        QFETCH(bool, dental);
        QFETCH(QString, language);
        m_clinic.open(dental ? AppVertical::dental : AppVertical::medical);
        const models::AppUser doctor = m_clinic.signIn(QStringLiteral("doctor"), QStringLiteral("Dr Sara Karim"));
        models::Patient patient;
        patient.fullName = QStringLiteral("Layla Hassan Ali");
        patient.phone = QStringLiteral("07701234567");
        patient.patientNumber = QStringLiteral("1042");
        patient.dateOfBirth = QStringLiteral("1988-04-12");
        patient.gender = QStringLiteral("female");
        patient.bloodType = QStringLiteral("A+");
        patient.allergies = {QStringLiteral("Penicillin")};
        patient.chronicConditions = {QStringLiteral("Asthma")};
        patient.activeMedications = {QStringLiteral("Salbutamol")};
        // The returned patient replaces the local one, because everything below is filed under
        // patient.id, which was not set above.
        patient = ts::waitFor(services::PatientService(m_clinic.db).addPatient(patient));
        const services::VisitService visits(m_clinic.db);
        models::VisitItem medicine;
        medicine.type = models::VisitItemType::medicine;
        medicine.title = QStringLiteral("Amoxicillin 500 mg");
        medicine.textContent = QStringLiteral("1 × 3 for 7 days");
        models::VisitItem note;
        note.type = models::VisitItemType::note;
        note.title = QStringLiteral("Note");
        note.textContent = QStringLiteral("Sore throat, mild fever.");
        const QDate today = QDate::currentDate();
        // Dates count back from today, so the history looks equally recent whenever the pictures
        // are taken. This visit has two items and the next one has none, which shows a full and an
        // empty card.
        ts::waitFor(visits.createVisit(doctor.id, patient.id, {note, medicine}, std::nullopt,
                                   QDateTime(today.addDays(-2), QTime(10, 30))));
        ts::waitFor(visits.createVisit(doctor.id, patient.id, {}, std::nullopt, QDateTime(today.addDays(-20), QTime(9, 0))));
        // An old record has a fixed date, years before the other visits, and carries its own texts
        // instead of items.
        ts::waitFor(visits.createOldRecordVisit(doctor.id, QDateTime(QDate(2019, 6, 3), QTime(0, 0)), {}, QStringLiteral("Paper file"),
                                            patient.id, QStringLiteral("Old records")));
        // Procedures are added in the dental edition only. The map goes straight into the
        // patient's treatments collection, so status, price and both dates are stored just as they
        // are set here.
        if (dental) {
            models::Treatment t;
            t.patientId = patient.id;
            t.procedureName = QStringLiteral("Composite filling");
            t.toothNumbers = {16};
            t.price = 75000;
            t.status = models::TreatmentStatus::completed;
            t.doctorName = doctor.displayName;
            t.doctorId = doctor.id;
            t.plannedAt = QDateTime(today.addDays(-5), QTime(11, 0));
            t.completedAt = t.plannedAt;
            ts::waitFor(services::TreatmentService(m_clinic.db)._treatments(patient.id).add(t.toMap()));
        }
        models::LabTest test;
        test.patientId = patient.id;
        test.testName = QStringLiteral("CBC");
        test.orderedAt = QDateTime::currentDateTime();
        test.labName = QStringLiteral("City Lab");
        ts::waitFor(services::LabTestService(m_clinic.db).orderLabTest(test));
        services::BookingService::FollowUp followUp;
        // A week ahead, so the follow-up is still to come on the day of the run.
        followUp.date = utils::storedDay(today.addDays(7));
        followUp.patientId = patient.id;
        followUp.patientName = patient.fullName;
        followUp.title = QStringLiteral("Follow-up");
        ts::waitFor(services::BookingService(m_clinic.db).setFollowUp(followUp));

        // Language and theme are set before the screen is built, so it is laid out once, in its
        // final direction and fonts.
        m_clinic.locale->setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        // A local, so the screen is gone before cleanup() closes the clinic whose locale it was
        // given.
        screens::PatientDetailScreen screen(patient, doctor, *m_clinic.locale);
        screen.resize(1100, 1400);
        screen.show();
        // Visits and follow-ups report their loading separately, so both are awaited; a picture
        // taken sooner could show a half-filled page.
        QTRY_VERIFY(screen.visitsState() == screens::PatientDetailScreen::LoadState::loaded);
        QTRY_VERIFY(screen.followUpsCard()->isLoaded());
        testing_support::settle(&screen);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Beside the program's own folder: a program in build/bin writes to
        // build/screenshots/patient_record. The folder is made first, because saving a picture
        // does not create missing folders.
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/patient_record"));
        folder.mkpath(QStringLiteral("."));
        QVERIFY(screen.grab().save(folder.filePath(tag + QStringLiteral("_history.png"))));
        // The lab tab is asked for its state only after it is selected. Any state other than
        // waiting ends the wait, and the picture shows whatever the tab came to.
        screen.setSelectedTab(1);
        QTRY_VERIFY(screen.labTab()->state() != screens::record::LabTestsTab::State::waiting);
        testing_support::settle(&screen);
        QVERIFY(screen.grab().save(folder.filePath(tag + QStringLiteral("_lab.png"))));
    }
};

ORVANE_TEST(RecordScreenshotsTest)
#include "record_screenshots_test.moc"
