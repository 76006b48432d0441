// Figures of the procedure money on a busy clinic: one patient with 50 open procedures and 200 earlier
// payments, in a clinic of 100k payments. Measured: a session collection (transaction, plan, account),
// an account refresh and the revision of a paid procedure. The embedded backend always runs; a PostgreSQL
// column follows when a database address is given.
//   bench_money [--database-url postgresql://...] [--payments N]
// ORVANE_BENCH_DATABASE_URL gives the address too. Ends with one line "bench money name=value ...".

#include "support/bench_support.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "services/treatments/treatment_service.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using cloudtest::waitTask;
using models::Treatment;
using services::TreatmentService;

namespace {

// Builds a completed filling priced 10000, dated i days after 1 January 2025. run() passes 0 to 49
// for the settled procedures and 100 to 149 for the open ones, so the settled ones are the older.
// The id stays unset until the caller takes it from the stored document.
Treatment procedure(const QString& patientId, int i)
{
    Treatment t;
    t.patientId = patientId;
    t.procedureCode = t.procedureName = QStringLiteral("filling");
    t.price = 10000;
    t.status = models::TreatmentStatus::completed;
    t.plannedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0)).addDays(i);
    t.completedAt = t.plannedAt;
    return t;
}

// Medians in milliseconds, filled once at the end of run().
struct Figures {
    double collect = 0;
    double refresh = 0;
    double revise = 0;
};

// Fills a fresh clinic, then times the three operations on it. The address counts only when server
// is true. The timed parts write to the clinic too, so their order matters: the revisions need
// procedures that the sessions have already paid.
Figures run(bool server, const QString& url, int clinicPayments, int round)
{
    cloud::CloudApp::deleteAllApps();
    cloud::CloudOptions options;
    // The round keeps two runs of one process in separate projects: process 4242 gives
    // benchmoney4242x1 and then benchmoney4242x2.
    options.projectId = QStringLiteral("benchmoney%1x%2").arg(QCoreApplication::applicationPid()).arg(round);
    options.databaseUrl = server ? url : QString();
    if (server)
        bench::serveBenchProject(url, options.projectId);
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options);
    bench::signInBenchUser(app, QStringLiteral("bench@money.test"));
    cloud::Database db = app.database();
    const TreatmentService service(db);

    // The clinic's other payments, 450 to a batch.
    for (int start = 0; start < clinicPayments; start += 450) {
        cloud::WriteBatch batch = db.batch();
        // The bound cuts the last batch short: 100000 payments make 222 full batches and one of
        // 100.
        for (int i = start; i < std::min(clinicPayments, start + 450); ++i) {
            // Spread over 5000 other patients, 20 payments each at the default count. None carries
            // the measured patient's id, so they only make the collection larger around that
            // patient's payments.
            const cloud::ValueMap payment{{"patientId", QStringLiteral("other%1").arg(i % 5000)},
                                          {"type", i % 3 ? "visit" : "treatment"},
                                          {"amount", 25000},
                                          {"date", "2025-06-01"}};
            batch.set(db.collection("payments").doc(), payment);
        }
        waitTask(batch.commit());
    }
    // The patient: 50 procedures owing, and 200 earlier payments on 50 settled ones.
    const QString patientId = QStringLiteral("bench-patient");
    // Local copies with their stored ids, handed unchanged to each of the 30 sessions below.
    QList<Treatment> open;
    for (int i = 0; i < 50; ++i) {
        Treatment t = procedure(patientId, 100 + i);
        t.id = waitTask(service._treatments(patientId).add(t.toMap())).id();
        open.append(t);
    }
    for (int i = 0; i < 50; ++i) {
        Treatment settled = procedure(patientId, i);
        // Four payments of 1000 settle the price of 4000 exactly, and 50 such procedures give the
        // 200 earlier payments.
        settled.price = 4000;
        const QString id = waitTask(service._treatments(patientId).add(settled.toMap())).id();
        settled.id = id;
        for (int k = 0; k < 4; ++k)
            waitTask(service.collect(settled, "", "", "IQD", "Patient", 1000));
    }
    // One refresh outside the timing, so that the first sample does not include the first refresh
    // after the filling.
    waitTask(service.refreshAccount(patientId, QString("IQD")));

    std::vector<double> collect, refresh, revise;
    for (int i = 0; i < 30; ++i) {
        // The 30 sessions take 30 x 4000 = 120000 of the 500000 that the open procedures cost, so
        // money is still owed at the last one.
        collect.push_back(bench::timeMs([&] {
            waitTask(service.collectSession("", "", "IQD", std::nullopt, std::nullopt, 4000, patientId, "Patient", open));
        }));
        // Timed right after a collection, so each refresh meets an account that has just changed.
        refresh.push_back(bench::timeMs([&] { waitTask(service.refreshAccount(patientId, QString("IQD"))); }));
    }
    // Each revision takes back the payments of one paid procedure.
    for (int i = 0; i < 10; ++i) {
        // A copy, so the list keeps the old price. Ten different procedures are revised, fewer
        // than the 12 whose price the 120000 collected would cover.
        Treatment corrected = open.at(i);
        corrected.price = 9000;
        revise.push_back(bench::timeMs([&] { waitTask(service.reviseTreatmentAndResetPayments(corrected, "IQD")); }));
    }
    cloud::CloudApp::deleteAllApps();
    return {bench::percentile(collect, 50), bench::percentile(refresh, 50), bench::percentile(revise, 50)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    int payments = 100000;
    // Stops before the last argument because an option needs a value after it, so an option at the
    // very end is ignored. An address given here replaces the one from the environment.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--database-url"))
            url = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--payments"))
            payments = args.at(i + 1).toInt();
    }
    // Set before the first app opens, and declared in main so that the folder outlasts both runs;
    // it is removed when main returns.
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    const Figures embedded = run(false, {}, payments, 1);
    std::printf("embedded, %d payments (median ms): collectSession %.2f (target 30), account refresh %.2f (target 10), "
                "revision %.2f (target 40)\n",
                payments, embedded.collect, embedded.refresh, embedded.revise);
    // Collected in a string and printed last, so that the server's fields can join the same line
    // when there is an address.
    QString line = QStringLiteral("bench money payments=%1 embedded_collect_ms=%2 embedded_refresh_ms=%3 embedded_revise_ms=%4")
                       .arg(payments)
                       .arg(embedded.collect, 0, 'f', 2)
                       .arg(embedded.refresh, 0, 'f', 2)
                       .arg(embedded.revise, 0, 'f', 2);
    if (!url.isEmpty()) {
        const Figures server = run(true, url, payments, 2);
        std::printf("PostgreSQL (median ms): collectSession %.2f, account refresh %.2f, revision %.2f\n", server.collect,
                    server.refresh, server.revise);
        line += QStringLiteral(" pg_collect_ms=%1 pg_refresh_ms=%2 pg_revise_ms=%3")
                    .arg(server.collect, 0, 'f', 2)
                    .arg(server.refresh, 0, 'f', 2)
                    .arg(server.revise, 0, 'f', 2);
    }
    std::printf("%s\n", qPrintable(line));
    return 0;
}
