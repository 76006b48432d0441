// Figures of the patient registry at a clinic's size: prefix search by name and by phone (limit 20), the
// first page of the patients list, the back-fill of the search fields over older documents (with the
// longest time the event loop was held while it ran), and the compression of a 12-megapixel photo.
//   bench_patients [size]        (default 100000)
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

struct Spread {
    double median = 0;
    double p99 = 0;
};

Spread spreadOf(const std::vector<double>& samples)
{
    return {bench::percentile(samples, 50), bench::percentile(samples, 99)};
}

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

const QStringList kFirstNames{"Ahmad", "Sara", "Karwan", "Lana", "Omar", "Nawroz", "Huda", "Dilan", "Zana", "Rezan",
                              "Mohammed", "Shilan", "Hevi", "Bahoz", "Aryan", "Soz"};
const QStringList kFamilyNames{"Hassan", "Karim", "Ali", "Mustafa", "Barzani", "Rashid", "Aziz", "Salih", "Ibrahim",
                               "Hamid", "Qadir", "Sharif", "Othman", "Jalal", "Hussein", "Tahir"};

QString benchName(int i)
{
    return kFirstNames[i % kFirstNames.size()] + QLatin1Char(' ') + kFamilyNames[(i / 16) % kFamilyNames.size()]
        + QLatin1Char(' ') + kFamilyNames[(i / 256) % kFamilyNames.size()] + QString::number(i % 997);
}

QString benchPhone(int i)
{
    return QStringLiteral("75%1").arg(i * 7919 % 100000000, 8, 10, QLatin1Char('0'));
}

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
            cloud::ValueMap data = p.toMap(models::WriteKind::Rewrite);
            if (withSearchFields)
                data.insert(services::PatientSearchFields::fieldsFor(p.fullName, p.phone));
            batch.set(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))), data);
        }
        cloudtest::waitTask(batch.commit());
    }
}

QByteArray twelveMegapixelPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(3);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(24));
            line[x] = qRgb((x / 16 + n) % 256, (y / 12 + n) % 256, (x + y) / 28 % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int size = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());

    cloud::CloudOptions options;
    options.apiKey = options.appId = QStringLiteral("bench");
    options.projectId = QStringLiteral("bench-patients");
    cloud::Database db = cloud::CloudApp::initializeApp(options).database();
    std::printf("populating %d patients with search fields...\n", size);
    std::fflush(stdout);
    populate(db, size, true);
    const services::PatientService service(db);
    cloudtest::waitTask(service.ensurePatientSearchIndex());
    // Each queried field enters the embedded field index once.
    cloudtest::waitTask(service.searchPatients(QStringLiteral("ahm"), 20));
    cloudtest::waitTask(service.searchPatients(QStringLiteral("karim"), 20));
    cloudtest::waitTask(service.searchPatients(QStringLiteral("0750"), 20));

    QRandomGenerator rng(11);
    const Spread byName = timed(2000, [&](int) {
        const int i = int(rng.bounded(size));
        const QString query = rng.bounded(2) ? benchName(i).left(2 + int(rng.bounded(4)))
                                             : benchName(i).section(QLatin1Char(' '), 1, 1).left(2 + int(rng.bounded(5)));
        cloudtest::waitTask(service.searchPatients(query, 20));
    });
    const Spread byPhone = timed(2000, [&](int) {
        cloudtest::waitTask(service.searchPatients(QLatin1Char('0') + benchPhone(int(rng.bounded(size))).left(3 + int(rng.bounded(5))), 20));
    });
    const Spread firstPage = timed(300, [&](int) { cloudtest::waitTask(service.getPatientsPage()); });
    std::printf("name search, limit 20:  median %.3f ms, p99 %.3f ms\n", byName.median, byName.p99);
    std::printf("phone search, limit 20: median %.3f ms, p99 %.3f ms\n", byPhone.median, byPhone.p99);
    std::printf("first page of 50:       median %.3f ms, p99 %.3f ms\n", firstPage.median, firstPage.p99);
    std::fflush(stdout);

    // Older documents without search fields, in a clinic of their own.
    options.projectId = QStringLiteral("bench-patients-old");
    cloud::Database old = cloud::CloudApp::initializeApp(options, QStringLiteral("old-clinic")).database();
    std::printf("populating %d older patients...\n", size);
    std::fflush(stdout);
    populate(old, size, false);
    QElapsedTimer sinceTick;
    double longestStallMs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    const auto backfillStart = BenchClock::now();
    const bool ok = cloudtest::waitTask(services::PatientService(old).ensurePatientSearchIndex());
    const double backfillSeconds = std::chrono::duration<double>(BenchClock::now() - backfillStart).count();
    ticker.stop();
    std::printf("back-fill of %d: %.1f s (%s), longest hold of the event loop %.1f ms\n", size, backfillSeconds,
                ok ? "ok" : "FAILED", longestStallMs);

    const QByteArray photo = twelveMegapixelPhoto();
    const Spread compression = timed(5, [&](int) {
        cloudtest::waitTask(services::ImageCompressionService::compress(photo, QStringLiteral("photo"), services::ImageKind::clinical));
    });
    std::printf("12-megapixel photo (%lld bytes): median %.0f ms\n", qint64(photo.size()), compression.median);

    std::printf("bench patients size=%d name_search_median_ms=%.3f name_search_p99_ms=%.3f phone_search_median_ms=%.3f "
                "phone_search_p99_ms=%.3f first_page_median_ms=%.3f backfill_s=%.1f backfill_longest_hold_ms=%.1f "
                "compress_12mp_ms=%.0f\n",
                size, byName.median, byName.p99, byPhone.median, byPhone.p99, firstPage.median, backfillSeconds,
                longestStallMs, compression.median);
    cloud::CloudApp::deleteAllApps();
    return ok ? 0 : 1;
}
