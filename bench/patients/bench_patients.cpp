// Figures of the patient registry at a clinic's size: prefix search by name and by phone (limit 20), the
// first page of the patients list, the back-fill of the search fields over older documents (with the
// longest time the event loop was held while it ran), the first search on a fresh clinic made as the clinic
// opens (the longest hold of the event loop until it answers, and its time to answer), the time until the
// search's indexes are ready with the longest hold meanwhile, and the compression of a 12-megapixel photo.
//   bench_patients [--database-url postgresql://...] [size]        (size: default 100000)
// With an address (or ORVANE_BENCH_DATABASE_URL) the registry figures are taken on that server too, as pg_.
// Ends with one line "bench patients name=value ...".

#include "support/bench_support.h"

#include "models/patient.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "services/media/image_compression_service.h"
#include "services/patients/patient_search_fields.h"
#include "services/patients/patient_service.h"
#include "support/task_wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using BenchClock = std::chrono::steady_clock;

// Both in milliseconds.
struct Spread {
    double median = 0;
    double p99 = 0;
};

Spread spreadOf(const std::vector<double>& samples)
{
    return {bench::percentile(samples, 50), bench::percentile(samples, 99)};
}

// Times each call of body on its own and passes it the number of the run. Body has to wait for its
// task before it returns, otherwise only the start of the work is measured.
template <class F>
Spread timed(int runs, F&& body)
{
    std::vector<double> samples;
    samples.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = BenchClock::now();
        body(i);
        samples.push_back(std::chrono::duration<double, std::milli>(BenchClock::now() - start).count());
    }
    return spreadOf(std::move(samples));
}

// The lists hold 16 names each, and benchName() relies on that length in its divisors.
const QStringList kFirstNames{"Ahmad", "Sara", "Karwan", "Lana", "Omar", "Nawroz", "Huda", "Dilan", "Zana", "Rezan",
                              "Mohammed", "Shilan", "Hevi", "Bahoz", "Aryan", "Soz"};
const QStringList kFamilyNames{"Hassan", "Karim", "Ali", "Mustafa", "Barzani", "Rashid", "Aziz", "Salih", "Ibrahim",
                               "Hamid", "Qadir", "Sharif", "Othman", "Jalal", "Hussein", "Tahir"};

// Makes the same name for the same i, so queries can be formed later without reading the patients
// back. The divisors 16 and 256 step through the lists like the digits of a number, giving 4096
// combinations. i = 1000 gives first name 8, family names 14 and 3, and 1000 % 997 = 3: "Zana
// Hussein Mustafa3".
QString benchName(int i)
{
    return kFirstNames[i % kFirstNames.size()] + QLatin1Char(' ') + kFamilyNames[(i / 16) % kFamilyNames.size()]
        + QLatin1Char(' ') + kFamilyNames[(i / 256) % kFamilyNames.size()] + QString::number(i % 997);
}

// Ten digits without the leading 0, the same for the same i. The factor scatters neighbouring
// patients over the number range: i = 1000 gives 7919000, padded to eight digits, so 7507919000.
QString benchPhone(int i)
{
    return QStringLiteral("75%1").arg(i * 7919 % 100000000, 8, 10, QLatin1Char('0'));
}

// Writes patients 0 to size - 1 in batches of 450. Without the search fields the documents look
// like older ones, which is what the back-fill needs to find.
void populate(cloud::Database db, int size, bool withSearchFields)
{
    cloud::CollectionRef patients = db.collection(QStringLiteral("patients"));
    for (int start = 0; start < size; start += 450) {
        cloud::WriteBatch batch = db.batch();
        for (int i = start; i < std::min(size, start + 450); ++i) {
            models::Patient p;
            p.fullName = benchName(i);
            p.phone = benchPhone(i);
            p.patientNumber = QString::number(i);
            // Search fields are added to the map after toMap(), so both kinds of clinic start from
            // the same patient data.
            cloud::ValueMap data = p.toMap(models::WriteKind::Rewrite);
            if (withSearchFields)
                data.insert(services::PatientSearchFields::fieldsFor(p.fullName, p.phone));
            // Padding to seven digits makes the order of the ids follow the order of the numbers:
            // p0000042 comes before p0000100.
            batch.set(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))), data);
        }
        cloudtest::waitTask(batch.commit());
    }
}

// A colour gradient with noise over it, so that the JPEG has fine detail to encode. The fixed seed
// gives the same pixels on every run.
QByteArray twelveMegapixelPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(3);
    for (int y = 0; y < image.height(); ++y) {
        // A row can be read as QRgb values because Format_RGB32 stores each pixel in 32 bits.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(24));
            // The remainder keeps red and green within 0 to 255: at x = 3999 the gradient is 249,
            // and noise of 23 would make it 272, which wraps to 16.
            line[x] = qRgb((x / 16 + n) % 256, (y / 12 + n) % 256, (x + y) / 28 % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// Results of one backend. Fields ending in Seconds are in seconds and the others in milliseconds.
// backfillOk stays false until the back-fill has reported success, and it decides the exit code of
// the program.
struct RegistryFigures {
    Spread byName;
    Spread byPhone;
    Spread firstPage;
    double backfillSeconds = 0;
    double longestStallMs = 0;
    double firstSearchHoldMs = 0;
    double firstSearchMs = 0;
    double searchReadySeconds = 0;
    double searchReadyHoldMs = 0;
    bool backfillOk = false;
};

// Search and the first page on a clinic whose patients carry their search fields, then the back-fill on a
// clinic of older documents without them. Without an address both clinics are embedded.
RegistryFigures measureRegistry(const QString& url, int size, const QString& label)
{
    RegistryFigures figures;
    const QString project = QStringLiteral("benchpatients%1%2").arg(QCoreApplication::applicationPid()).arg(label);
    cloud::Database db = bench::openBenchClinic(project, url).database();
    std::printf("%s: populating %d patients with search fields...\n", qPrintable(label), size);
    std::fflush(stdout);
    populate(db, size, true);
    const services::PatientService service(db);
    // The clinic opens (its search is prepared in the background) and somebody searches at once: what a
    // person at the desk waits for once per clinic.
    const auto openedAt = BenchClock::now();
    // Kept and not awaited, so that the search below starts while the preparation may still be
    // under way. A QCoro task runs at once up to its first suspension, so that first stretch
    // counts in the time until ready but not in the measured holds.
    QCoro::Task<void> preparing = service.prepareSearch();
    // Two figures from one search: the time to its answer, taken inside, and the longest hold of
    // the event loop around it.
    figures.firstSearchHoldMs = bench::longestHoldDuring([&] {
        const auto start = BenchClock::now();
        cloudtest::waitTask(service.searchPatients(QStringLiteral("ahm"), 20));
        figures.firstSearchMs = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
    });
    std::printf("%s first search as a fresh clinic opens: answered in %.0f ms, longest hold of the event loop "
                "%.1f ms\n", qPrintable(label), figures.firstSearchMs, figures.firstSearchHoldMs);
    // A task can only be moved, so preparing must not be used after this. If the preparation
    // already ended during the search, there is little left to measure here, which is why the
    // larger of the two holds is reported.
    figures.searchReadyHoldMs = bench::longestHoldDuring([&] { cloudtest::waitTask(std::move(preparing)); });
    // Counted from before prepareSearch(), so the first search lies within this time.
    figures.searchReadySeconds = std::chrono::duration<double>(BenchClock::now() - openedAt).count();
    std::printf("%s search ready %.1f s after opening, longest hold of the event loop meanwhile %.1f ms\n",
                qPrintable(label), figures.searchReadySeconds, std::max(figures.searchReadyHoldMs, figures.firstSearchHoldMs));
    std::fflush(stdout);
    // One search by name and one by phone outside the timing, so the samples below do not include
    // the first query of either form.
    cloudtest::waitTask(service.searchPatients(QStringLiteral("karim"), 20));
    cloudtest::waitTask(service.searchPatients(QStringLiteral("0750"), 20));

    // The fixed seed repeats the same sequence of queries in every run and on both backends.
    QRandomGenerator rng(11);
    figures.byName = timed(2000, [&](int) {
        const int i = int(rng.bounded(size));
        // About half of the queries are the first two to five characters of the full name, the
        // others two to six of the first family name. For patient 1000 that may be "Zan" or "Hus".
        // The index lies below size, so the text comes from a patient who exists.
        const QString query = rng.bounded(2) ? benchName(i).left(2 + int(rng.bounded(4)))
                                             : benchName(i).section(QLatin1Char(' '), 1, 1).left(2 + int(rng.bounded(5)));
        cloudtest::waitTask(service.searchPatients(query, 20));
    });
    figures.byPhone = timed(2000, [&](int) {
        // Puts back the leading 0 and takes three to seven digits of the stored number, so 4 to 8
        // characters are searched: patient 1000 gives anything from "0750" to "07507919".
        cloudtest::waitTask(service.searchPatients(QLatin1Char('0') + benchPhone(int(rng.bounded(size))).left(3 + int(rng.bounded(5))), 20));
    });
    figures.firstPage = timed(300, [&](int) { cloudtest::waitTask(service.getPatientsPage()); });
    std::printf("%s name search, limit 20:  median %.3f ms, p99 %.3f ms\n", qPrintable(label), figures.byName.median,
                figures.byName.p99);
    std::printf("%s phone search, limit 20: median %.3f ms, p99 %.3f ms\n", qPrintable(label), figures.byPhone.median,
                figures.byPhone.p99);
    std::printf("%s first page of 50:       median %.3f ms, p99 %.3f ms\n", qPrintable(label),
                figures.firstPage.median, figures.firstPage.p99);
    std::fflush(stdout);
    // Closes the first clinic before the second is filled, so that only one is open while the
    // back-fill is timed.
    cloud::CloudApp::deleteAllApps();

    // Older documents without search fields, in a clinic of their own.
    cloud::Database old = bench::openBenchClinic(project + QStringLiteral("old"), url).database();
    std::printf("%s: populating %d older patients...\n", qPrintable(label), size);
    std::fflush(stdout);
    populate(old, size, false);
    const auto backfillStart = BenchClock::now();
    // The temporary service lives until the end of the full expression, and waitTask() returns
    // before that, so the service is still there while its task runs.
    figures.longestStallMs = bench::longestHoldDuring(
        [&] { figures.backfillOk = cloudtest::waitTask(services::PatientService(old).ensurePatientSearchIndex()); });
    figures.backfillSeconds = std::chrono::duration<double>(BenchClock::now() - backfillStart).count();
    std::printf("%s back-fill of %d: %.1f s (%s), longest hold of the event loop %.1f ms\n", qPrintable(label), size,
                figures.backfillSeconds, figures.backfillOk ? "ok" : "FAILED", figures.longestStallMs);
    cloud::CloudApp::deleteAllApps();
    return figures;
}

// Every name takes the prefix, empty for the embedded backend and "pg_" for the server, so both
// sets fit on one line. The arguments alternate prefix and value in the order of the format; a new
// figure needs both, in the matching place.
QString registryLine(const RegistryFigures& f, const char* prefix)
{
    return QString::asprintf("%sname_search_median_ms=%.3f %sname_search_p99_ms=%.3f %sphone_search_median_ms=%.3f "
                             "%sphone_search_p99_ms=%.3f %sfirst_page_median_ms=%.3f %sbackfill_s=%.1f "
                             "%sbackfill_longest_hold_ms=%.1f %sfirst_search_longest_hold_ms=%.1f "
                             "%sfirst_search_ms=%.0f %ssearch_ready_s=%.1f %ssearch_ready_longest_hold_ms=%.1f",
                             prefix, f.byName.median, prefix, f.byName.p99, prefix, f.byPhone.median, prefix,
                             f.byPhone.p99, prefix, f.firstPage.median, prefix, f.backfillSeconds, prefix,
                             f.longestStallMs, prefix, f.firstSearchHoldMs, prefix, f.firstSearchMs, prefix,
                             f.searchReadySeconds, prefix, std::max(f.searchReadyHoldMs, f.firstSearchHoldMs));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    int size = 100000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // The address is consumed together with its option, so it is not read as the size.
        if (args.at(i) == QLatin1String("--database-url") && i + 1 < args.size())
            url = args.at(++i);
        else
            size = args.at(i).toInt();
    }
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());

    const RegistryFigures embedded = measureRegistry({}, size, QStringLiteral("embedded"));
    // Stays empty without an address; the summary line and the exit code look at the server's
    // figures only when it is set.
    std::optional<RegistryFigures> server;
    if (!url.isEmpty())
        server = measureRegistry(url, size, QStringLiteral("pg"));

    const QByteArray photo = twelveMegapixelPhoto();
    // Five compressions of the same bytes. The photo is made beforehand, so drawing and encoding
    // it are not in the samples.
    const Spread compression = timed(5, [&](int) {
        cloudtest::waitTask(services::ImageCompressionService::compress(photo, QStringLiteral("photo"), services::ImageKind::clinical));
    });
    std::printf("12-megapixel photo (%lld bytes): median %.0f ms\n", qint64(photo.size()), compression.median);

    QString line = QStringLiteral("bench patients size=%1 ").arg(size) + registryLine(embedded, "")
        + QString::asprintf(" compress_12mp_ms=%.0f", compression.median);
    if (server)
        line += QLatin1Char(' ') + registryLine(*server, "pg_");
    std::printf("%s\n", qPrintable(line));
    // The condition covers the whole && expression: 0 when the back-fill succeeded on each backend
    // that was measured, otherwise 1. The figures are printed in either case.
    return embedded.backfillOk && (!server || server->backfillOk) ? 0 : 1;
}
