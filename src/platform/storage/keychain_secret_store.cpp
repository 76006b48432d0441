#include "platform/storage/keychain_secret_store.h"

#include "platform/storage/app_folders.h"
#include "platform/storage/encrypted_file_secret_store.h"

#include <QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <class JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// The job starts from the event loop, after this coroutine waits for its signal, so a job that
// finishes at once is not missed.
QCoro::Task<void> run(QKeychain::Job* job)
{
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job& job)
{
    throw SecretStoreError(job.errorString().isEmpty() ? QStringLiteral("keychain error %1").arg(int(job.error()))
                                                       : job.errorString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString fallbackFolder)
    : m_service(std::move(service)), m_fallbackFolder(std::move(fallbackFolder))
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

// Without a keychain the answer is "No keychain service available" (NoBackendAvailable), or, where the
// Secret Service library itself is missing, an unspecific error. An error before the keychain ever
// answered counts as no keychain; once it has answered, errors are its own and are reported.
bool KeychainSecretStore::noKeychain(const QKeychain::Job& job)
{
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
        m_keychainAnswered = true;
        return false;
    }
    if (error != QKeychain::NoBackendAvailable && (m_keychainAnswered || error != QKeychain::OtherError))
        return false;
    const QString folder = m_fallbackFolder.isEmpty() ? AppFolders::applicationSupport() : m_fallbackFolder;
    m_fallback = std::make_unique<EncryptedFileSecretStore>(folder);
    qWarning().noquote() << "[SecretStore] No keychain service available (" + job.errorString()
                                + "); secrets are kept in an encrypted file in" << folder;
    return true;
}

// Runs the job in the keychain; answers false when the fallback file is to serve the operation instead.
// Keychain errors other than a missing entry fail the operation.
QCoro::Task<bool> KeychainSecretStore::answered(QKeychain::Job* job)
{
    if (m_fallback)
        co_return false;
    co_await run(job);
    if (noKeychain(*job))
        co_return false;
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job);
    co_return true;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    if (!co_await answered(job.get()))
        co_return co_await m_fallback->read(key);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    if (!co_await answered(job.get()))
        co_await m_fallback->write(key, value);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    if (!co_await answered(job.get()))
        co_await m_fallback->remove(key);
}

} // namespace platform
