// The reception desk on a day of 200 entries in a clinic of 100k patients: opening the desk to its first
// painted table, the delay from a change made in another process (a second window) to the desk's table, and
// the time one keystroke takes in the add-to-queue dialog's search field.
//   bench_desk [--patients N]
// Runs offscreen. Ends with one line "bench desk name=value ...".

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "screens/queue/queue_screen.h"
#include "screens/queue/reception_desk_controller.h"
#include "services/queue/queue_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "utils/clock.h"
#include "widgets/desk/queue_table.h"
#include "widgets/queue/queue_add_patient_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using cloudtest::waitTask;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 200;
const QDate kBenchDate(2026, 3, 10);
const QString kBenchDay = QStringLiteral("2026-03-10");

double millis(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> samples, int p)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * size_t(p) / 100)];
}

QString patientId(int i)
{
    return QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'));
}

cloud::CloudApp& openClinic(const QString& project)
{
    cloud::CloudOptions options;
    options.projectId = project;
    options.apiKey = options.appId = QStringLiteral("bench");
    return cloud::CloudApp::initializeApp(options);
}

void fixClock()
{
    utils::Clock::setForTesting([] { return QDateTime(kBenchDate, QTime(9, 0)).addMSecs(QTime::currentTime().msecsSinceStartOfDay() % 1000); });
}

void populate(cloud::Database db, int patients)
{
    for (int i = 0; i < patients;) {
        cloud::WriteBatch batch = db.batch();
        for (int j = 0; j < 450 && i < patients; ++j, ++i) {
            batch.set(db.collection(QStringLiteral("patients")).doc(patientId(i)),
                      {{QStringLiteral("fullName"), QStringLiteral("Patient %1").arg(i)},
                       {QStringLiteral("fullNameLower"), QStringLiteral("patient %1").arg(i)},
                       {QStringLiteral("patientNumber"), QString::number(100000 + i)}});
        }
        waitTask(batch.commit());
    }
    cloud::WriteBatch day = db.batch();
    for (int i = 0; i < kEntries; ++i) {
        day.set(db.collection(QStringLiteral("queue")).doc(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0'))),
                {{QStringLiteral("patientId"), patientId(i * 331 % patients)},
                 {QStringLiteral("patientName"), QStringLiteral("Patient %1").arg(i * 331 % patients)},
                 {QStringLiteral("status"), QStringLiteral("waiting")},
                 {QStringLiteral("stage"), QStringLiteral("queue")},
                 {QStringLiteral("position"), i + 1},
                 {QStringLiteral("date"), kBenchDay},
                 {QStringLiteral("phone"), QStringLiteral("0750123%1").arg(i, 4, 10, QLatin1Char('0'))}});
        day.set(db.collection(QStringLiteral("payments")).doc(QStringLiteral("fee%1").arg(i)),
                {{QStringLiteral("patientId"), patientId(i * 331 % patients)},
                 {QStringLiteral("type"), QStringLiteral("visit")},
                 {QStringLiteral("amount"), 10000.0},
                 {QStringLiteral("date"), kBenchDay}});
    }
    waitTask(day.commit());
}

// The second window: changes the time of every entry of the day, one by one, spaced out, stamping the
// moment of each change into the time itself (milliseconds of the day modulo a minute is too coarse), so the
// desk reads when it was sent from the document.
int runWriter(const QStringList& args)
{
    platform::AppFolders::overrideRoot(args.at(2));
    cloud::CloudApp& app = openClinic(args.at(3));
    fixClock();
    const services::QueueService queue(app.database());
    for (int i = 0; i < kEntries; ++i) {
        const QString id = QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0'));
        waitTask(app.database().doc(QStringLiteral("queue/") + id)
                     .update(cloud::ValueMap{{QStringLiteral("doctorName"),
                                              QString::number(QDateTime::currentMSecsSinceEpoch())}}));
        QThread::msleep(15);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--writer"))
        return runWriter(args);
    int patients = 100000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--patients"))
            patients = args.at(i + 1).toInt();
    }
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    const QString project = QStringLiteral("benchdesk") + QString::number(QCoreApplication::applicationPid());
    cloud::CloudApp& clinic = openClinic(project);
    populate(clinic.database(), patients);
    fixClock();

    l10n::LocaleProvider locale;
    const models::AppUser user = bench::benchUser(QStringLiteral("admin"));

    // Opening: from building the screen to its first painted table of 200 rows.
    std::vector<double> opens;
    for (int r = 0; r < 7; ++r) {
        const auto start = SteadyClock::now();
        screens::QueueScreen desk(user, locale, clinic.database());
        desk.resize(1366, 768);
        desk.show();
        while (desk.controller()->streamState() != screens::ReceptionDeskController::StreamState::ready
               || desk.table()->view()->model()->rowCount() < kEntries)
            bench::waitForEvents(5);
        desk.grab();
        opens.push_back(millis(SteadyClock::now() - start));
    }

    // A change in another process reaching the desk's table.
    screens::QueueScreen desk(user, locale, clinic.database());
    desk.resize(1366, 768);
    desk.show();
    while (desk.controller()->streamState() != screens::ReceptionDeskController::StreamState::ready)
        bench::waitForEvents(5);
    std::vector<double> seen;
    QSet<QString> counted;
    QObject::connect(desk.controller(), &screens::ReceptionDeskController::changed, &desk, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const models::QueueEntry& e : desk.controller()->dayEntries()) {
            const QString stamp = e.doctorName.value_or(QString());
            if (!stamp.isEmpty() && !counted.contains(e.id + stamp)) {
                counted.insert(e.id + stamp);
                seen.push_back(double(now - stamp.toLongLong()));
            }
        }
    });
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), root.path(), project});
    const auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while ((writer.state() != QProcess::NotRunning || int(seen.size()) < kEntries) && SteadyClock::now() < deadline)
        bench::waitForEvents(20);

    // Typing in the add-to-queue dialog's search field: each keystroke's own handling (the search itself
    // waits for the pause after the last one).
    std::vector<double> keys;
    {
        widgets::QueueAddPatientDialog dialog(locale.strings(), user,
                                              services::QueueService(clinic.database()), kBenchDate, false);
        // A person types once the dialog is on screen: its first paint, and what the desk behind still had
        // to paint from the changes above, belong to opening it, not to a keystroke.
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            std::fprintf(stderr, "the add-to-queue dialog was never shown\n");
        QCoreApplication::processEvents();
        QLineEdit* field = dialog.searchField();
        field->setFocus();
        for (const QChar c : QStringLiteral("patient 12345 patient 6789")) {
            const auto start = SteadyClock::now();
            QTest::keyClick(field, c.toLatin1());
            QCoreApplication::processEvents();
            keys.push_back(millis(SteadyClock::now() - start));
        }
    }
    utils::Clock::setForTesting({});
    cloud::CloudApp::deleteAllApps();
    std::printf("bench desk patients=%d entries=%d open_first_paint_ms=%.1f change_seen_median_ms=%.1f "
                "change_seen_p99_ms=%.1f changes_seen=%d keystroke_max_ms=%.2f keystroke_median_ms=%.2f\n",
                patients, kEntries, percentile(opens, 50), percentile(seen, 50), percentile(seen, 99), int(seen.size()),
                *std::max_element(keys.begin(), keys.end()), percentile(keys, 50));
    return 0;
}
