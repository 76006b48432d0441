/*
 * Runs the real directory program as a child process and lets the client code talk to it over
 * loopback HTTP. Each test starts its own process with the options it needs, and startDirectory()
 * then points the client at it through environment variables. The client finds clinics by code in
 * JSON files that the process serves from a temporary folder. TenantService keeps state for the
 * whole process, so init() and cleanup() reset it around each test.
 */
#include "services/clinic_directory_fixture.h"
#include "platform/net/http_client.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "services/tenant_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using testing_support::tenantFailureOf;
using services::TenantService;

namespace {

// Given to the directory on its command line and to the client through the environment. Both sides
// need the same value for encrypted answers to be readable.
const QString kKey = QStringLiteral("end-to-end-directory-key-0123456");

// One orvane-directory process on free loopback ports, serving a folder of this test's making.
class DirectoryProcess {
public:
    // Writes the whole folder first, then starts the program and waits for its banner. If nothing
    // arrives within 10 seconds, or the banner does not match, the addresses stay empty and
    // running() reports false.
    explicit DirectoryProcess(const QStringList& extra)
    {
        for (const char* edition : {"medical", "dental"})
            QDir(m_folder.path()).mkpath(QString::fromLatin1(edition));
        writeConfig(QStringLiteral("dental"), QStringLiteral("SMILE-1"), QStringLiteral("Smile Dental"), QStringLiteral("dental"));
        writeConfig(QStringLiteral("medical"), QStringLiteral("north"), QStringLiteral("North Clinic"), QStringLiteral("medical"));
        QFile manifest(m_folder.path() + QStringLiteral("/update.json"));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(R"({"windows":{"version":"9.9.9","url":"https://downloads.example/orvane.exe"}})");
        // Closing flushes the manifest to disk before the process that reads it is started.
        manifest.close();

        m_process.setProgram(QStringLiteral(ORVANE_DIRECTORY_BINARY));
        // Port 0 lets the system pick a free port for each edition, so parallel runs do not
        // collide. The numbers chosen are known only from the banner.
        m_process.setArguments(QStringList{QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--dental-port"), QStringLiteral("0"), QStringLiteral("--key"), kKey,
                                           QStringLiteral("--manifest"), manifest.fileName()}
                               + extra);
        m_process.start();
        if (!m_process.waitForReadyRead(10000))
            return;
        // Reading the banner also empties the buffer, so logLines() later returns just what was
        // written after it.
        const QString banner = QString::fromUtf8(m_process.readAllStandardOutput());
        const auto match = QRegularExpression(QStringLiteral("medical on ([0-9.]+:\\d+), dental on ([0-9.]+:\\d+)")).match(banner);
        if (match.hasMatch()) {
            m_medical = QStringLiteral("http://") + match.captured(1);
            m_dental = QStringLiteral("http://") + match.captured(2);
        }
    }
    ~DirectoryProcess()
    {
        // The process is killed and waited for here, before the members are destroyed and the
        // temporary folder it serves is deleted.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool running() const { return !m_medical.isEmpty(); }
    // What the directory has written to its log since the last call, up to the end of a line, waiting up to a few
    // seconds for one.
    QString logLines()
    {
        QByteArray out;
        (void)QTest::qWaitFor(
            [this, &out] {
                // Output may arrive in pieces, so it is gathered until it ends in a line break. On
                // a timeout the caller gets whatever has come so far, possibly nothing.
                out += m_process.readAllStandardOutput();
                return out.endsWith('\n');
            },
            5000);
        return QString::fromUtf8(out);
    }
    QString medical() const { return m_medical; }
    QString dental() const { return m_dental; }

    // The file name is the clinic code exactly as given, inside the edition's folder, and that is
    // what a lookup by code has to match. The project id is the same code in lower case: SMILE-1
    // gives smile-1.
    void writeConfig(const QString& edition, const QString& code, const QString& name, const QString& vertical)
    {
        const QJsonObject config{
            {QStringLiteral("name"), name},
            {QStringLiteral("vertical"), vertical},
            {QStringLiteral("firebase"),
             QJsonObject{{QStringLiteral("shared"), QJsonObject{{QStringLiteral("projectId"), code.toLower()},
                                                               {QStringLiteral("messagingSenderId"), QStringLiteral("1")}}},
                         {QStringLiteral("web"), QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("k")},
                                                             {QStringLiteral("appId"), QStringLiteral("a")}}}}}};
        QFile file(m_folder.path() + QLatin1Char('/') + edition + QLatin1Char('/') + code + QStringLiteral(".json"));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(config).toJson());
    }

private:
    // Members are destroyed in reverse order, so the folder has to be declared before the process
    // to outlive it.
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_medical;
    QString m_dental;
};


} // namespace

class DirectoryEndToEndTest : public QObject {
    Q_OBJECT
    std::unique_ptr<DirectoryProcess> m_directory;

    void startDirectory(const QStringList& extra = {})
    {
        m_directory = std::make_unique<DirectoryProcess>(extra);
        QVERIFY(m_directory->running());
        // The ports are not known until the process has reported them, so the environment can be
        // set only after the check above.
        qputenv("ORVANE_DIRECTORY_BASE", m_directory->medical().toUtf8());
        qputenv("ORVANE_DENTAL_DIRECTORY_BASE", m_directory->dental().toUtf8());
        qputenv("ORVANE_WEB_HOST_BASE", m_directory->medical().toUtf8());
    }

private slots:
    void init()
    {
        // Set again before each test because encryptedAnswers() replaces it with another key.
        qputenv("ORVANE_DIRECTORY_KEY", kKey.toUtf8());
        // Secrets go to memory, and the saved code and directory are removed, so no test starts
        // out connected to an earlier clinic.
        platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
        platform::PreferenceStore::instance().remove(QStringLiteral("tenant_code_pref"));
        platform::PreferenceStore::instance().remove(QStringLiteral("tenant_directory_pref"));
        TenantService::resetProcessState();
        // Lower than the 1.4 that minimumVersionGate() demands, so that test starts below the
        // limit.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    }
    void cleanup()
    {
        m_directory.reset();
        QCoreApplication::setApplicationVersion(QString());
        TenantService::resetProcessState();
    }

    void connectByCodeAcrossEditions()
    {
        startDirectory();
        // The code is typed with spaces and looked up from the medical side, yet it must find the
        // dental SMILE-1. The client then switches its current and its saved edition to dental.
        testing_support::waitFor(TenantService::connect(QStringLiteral("SMILE - 1"), AppVertical::medical));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("Smile Dental")));
        QCOMPARE(Vertical::current(), AppVertical::dental);
        QCOMPARE(TenantService::savedDirectory(), AppVertical::dental);
        // The manifest names version 9.9.9, but without --min-version a newer release alone does
        // not call for an update.
        QVERIFY(!testing_support::waitFor(TenantService::revalidate()).updateUrl);

        QCOMPARE(tenantFailureOf(TenantService::connect(QStringLiteral("nobody"), AppVertical::dental)), QStringLiteral("NOT_FOUND"));
        // Read as a path from the dental folder, this would reach the medical file that exists.
        // NOT_FOUND shows that the code is not followed as a path.
        QCOMPARE(tenantFailureOf(TenantService::connect(QStringLiteral("../medical/north"), AppVertical::dental)),
                 QStringLiteral("NOT_FOUND"));
    }

    void encryptedAnswers()
    {
        startDirectory({QStringLiteral("--encrypt"), QStringLiteral("yes")});
        testing_support::waitFor(TenantService::connect(QStringLiteral("north"), AppVertical::medical));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("North Clinic")));

        // A program with another key cannot read the answer.
        TenantService::resetProcessState();
        // The directory keeps the key from its command line, so only the client's side changes.
        // This key has 32 characters as well, so the mismatch lies in its content and not in its
        // length.
        qputenv("ORVANE_DIRECTORY_KEY", "another-key-of-thirty-two-chars!");
        QCOMPARE(tenantFailureOf(TenantService::connect(QStringLiteral("north"), AppVertical::medical)), QStringLiteral("INVALID"));
    }

    // A client's values (a clinic code, an account id) are written to the log with their line breaks and other
    // control characters escaped, so they cannot add lines that look like the directory's own.
    void loggedValuesCannotForgeLines()
    {
        startDirectory();
        const QByteArray forged = "orvane-directory: setStaffPassword clinic north target abc: changed";
        // The doubled backslashes send JSON escapes, which the directory decodes into a real line
        // break, a carriage return and a terminal sequence that erases a line. The request is
        // posted directly because it needs values that no ordinary clinic code would hold.
        const QByteArray body = "{\"code\":\"nobody\\n" + forged
                              + "\",\"targetUid\":\"x\\r\\u001b[2K\",\"newPassword\":\"secret1\",\"idToken\":\"t\"}";
        platform::HttpClient& http = platform::HttpClient::shared();
        const platform::HttpResponse answer = testing_support::waitFor(http.post(
            platform::HttpRequest(QUrl(m_directory->medical() + QStringLiteral("/setStaffPassword")), std::chrono::seconds(10)),
            body, "application/json"));
        QCOMPARE(answer.status(), 404);
        const QStringList lines = m_directory->logLines().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A line break passed through unchanged would split the entry in two. One line, with the
        // escapes spelled out as text, shows that the values stayed inside their own entry.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("orvane-directory: setStaffPassword clinic nobody\\norvane-directory: ")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("target x\\r\\x1b[2K: refused")), qPrintable(lines.first()));
    }

    void minimumVersionGate()
    {
        startDirectory({QStringLiteral("--min-version"), QStringLiteral("1.4")});
        testing_support::waitFor(TenantService::connect(QStringLiteral("north"), AppVertical::medical));
        const auto gated = testing_support::waitFor(TenantService::revalidate());
        // Connecting works even below the minimum version; the demand to update comes from
        // revalidate(). The address is the directory's own download path, not the one written in
        // the manifest.
        QCOMPARE(gated.updateUrl, std::optional<QString>(m_directory->medical() + QStringLiteral("/download")));
        // 1.4.0 has to count as equal to 1.4, so the gate opens exactly at the limit.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        QVERIFY(!testing_support::waitFor(TenantService::revalidate()).updateUrl);
    }
};

ORVANE_TEST(DirectoryEndToEndTest)
#include "directory_end_to_end_test.moc"
