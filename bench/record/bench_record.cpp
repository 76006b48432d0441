// Opening the patient record of a long-standing dental patient: 300 visits, 50 procedures and 40 pictures on
// the latest visit, on the embedded backend, signed in as a doctor.
//   first_paint_ms: from creating the record until its first frame is painted;
//   filled_ms: until every tab has its data (history with procedure days, lab tests, follow-ups).
// Each is the median of the runs. Ends with one line "bench record name=value ...".
//   bench_record [runs]        (default 15)

#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/attachment.h"
#include "models/patient.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "screens/patient_record/follow_ups_card.h"
#include "screens/patient_record/lab_tests_tab.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "services/patients/patient_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 15;
    // The setting is process-wide, so it is made before any screen or service is created.
    Vertical::setCurrent(AppVertical::dental);

    bench::UiBench ui(QStringLiteral("bench-record"));
    cloud::Database db = ui.database();
    const models::AppUser doctor
        = ui.addStaff(QStringLiteral("dr@bench.test"), QStringLiteral("Dr Bench"), models::Roles::doctor);

    models::Patient patient;
    patient.fullName = QStringLiteral("Bench Patient");
    patient.phone = QStringLiteral("07701234567");
    patient.patientNumber = QStringLiteral("1");
    // The stored patient replaces the local one, because its id is needed in every path and visit
    // below.
    patient = cloudtest::waitTask(services::PatientService(db).addPatient(patient));

    std::printf("writing 300 visits, 50 procedures, 40 pictures...\n");
    std::fflush(stdout);
    const services::VisitService visits(db);
    const QDateTime now = QDateTime::currentDateTime();
    QString latestVisit;
    // Visits run backwards from yesterday to 300 days ago, so the first one created is the latest,
    // and its id is kept for the pictures.
    for (int i = 0; i < 300; ++i) {
        models::VisitItem item;
        item.type = models::VisitItemType::note;
        item.title = QStringLiteral("Note %1").arg(i);
        item.textContent = QStringLiteral("Visit %1: examination and advice.").arg(i);
        const models::Visit v = cloudtest::waitTask(
            visits.createVisit(doctor.id, patient.id, {item}, std::nullopt, now.addDays(-1 - i)));
        if (i == 0)
            latestVisit = v.id;
    }
    const services::TreatmentService treatments(db);
    for (int i = 0; i < 50; ++i) {
        models::Treatment t;
        t.patientId = patient.id;
        t.procedureName = QStringLiteral("Procedure %1").arg(i);
        t.price = 50000;
        t.status = models::TreatmentStatus::completed;
        t.doctorId = doctor.id;
        // Procedures fall on every second day, from 1 to 99 days ago. Procedure i carries the same
        // time as visit 2i, so each one shares its day with a visit.
        t.plannedAt = now.addDays(-2 * i - 1);
        t.completedAt = t.plannedAt;
        cloudtest::waitTask(treatments._treatments(patient.id).add(t.toMap()));
    }
    // All pictures go into one batch and appear together. Their times lie one second apart, which
    // gives them a definite order.
    cloud::WriteBatch batch = db.batch();
    for (int i = 0; i < 40; ++i) {
        models::Attachment a;
        // The address is on the local machine, so loading a picture never depends on an outside
        // network.
        a.url = QStringLiteral("http://127.0.0.1:9/picture_%1.jpg").arg(i);
        a.publicId = QStringLiteral("lab_results/%1/picture_%2").arg(patient.id).arg(i);
        a.addedAt = now.addSecs(-i);
        a.addedBy = doctor.id;
        batch.set(db.collection(QStringLiteral("patients/%1/visits/%2/attachments").arg(patient.id, latestVisit)).doc(),
                  a.toMap());
    }
    cloudtest::waitTask(batch.commit());
    // Done once the data is stored, so that the session matches the doctor handed to each timed
    // screen.
    ui.signIn(doctor);

    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("en"));
    std::vector<double> firstPaint;
    std::vector<double> filled;
    for (int run = 0; run < runs; ++run) {
        // A new watch per run starts unpainted. It is declared before the screen and outlives it,
        // since the screen is deleted within the same pass.
        bench::PaintWatch watch;
        QElapsedTimer timer;
        timer.start();
        auto* screen = new screens::PatientDetailScreen(patient, doctor, locale);
        // Installed before the screen is shown, so the first paint cannot slip past the watch.
        screen->installEventFilter(&watch);
        screen->resize(1200, 900);
        screen->show();
        while (!watch.painted)
            bench::waitForEvents(5);
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);
        // Visits and procedures must reach the loaded state, while the lab tab only has to leave
        // waiting, whatever state follows.
        const auto done = [screen] {
            using State = screens::PatientDetailScreen::LoadState;
            return screen->visitsState() == State::loaded && screen->treatmentsState() == State::loaded
                && screen->labTab()->state() != screens::record::LabTestsTab::State::waiting
                && screen->followUpsCard()->isLoaded();
        };
        while (!done())
            bench::waitForEvents(5);
        // Handles what the last arrivals have queued, such as repaints, before the time is taken.
        // The same timer runs on, so this figure includes the first paint.
        QCoreApplication::processEvents();
        filled.push_back(timer.nsecsElapsed() / 1e6);
        delete screen;
        // Clears events left over from the deleted screen, so they are not charged to the next
        // run.
        QCoreApplication::processEvents();
    }
    // The targets are printed as constants for comparison; missing them does not change the exit
    // code.
    std::printf("bench record visits=300 procedures=50 attachments=40 runs=%d first_paint_ms=%.1f filled_ms=%.1f "
                "target_first_paint_ms=200 target_filled_ms=500\n",
                runs, bench::percentile(firstPaint, 50), bench::percentile(filled, 50));
    return 0;
}
