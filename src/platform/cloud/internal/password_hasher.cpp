/*
 * Hashes and checks passwords with libsodium's Argon2id on a pool thread, and makes random tokens
 * and their digests on the calling thread. The password coroutines hand a closure to onWorker and
 * await its future, so the caller's thread stays free meanwhile. The encoded hash carries its own
 * salt and cost settings, so checking needs only that text and the password. Every public method
 * runs ensureSodium before it touches the library.
 */
#include "platform/cloud/internal/password_hasher.h"

#include "platform/cloud/value.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <sodium.h>

namespace cloud {

namespace {

void ensureSodium()
{
    // The static is set once, even with several threads arriving together. sodium_init gives 1
    // when already started, so only a negative result is a failure, and that failure then repeats
    // at every call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("The crypto library could not start."));
}

template <class T, class F>
QFuture<T> onWorker(F work)
{
    // QPromise cannot be copied; sharing it lets the closure that fulfils it be copied.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

QCoro::Task<QByteArray> PasswordHasher::hash(QString password)
{
    ensureSodium();
    // The future is named: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<QByteArray> work = onWorker<QByteArray>([password]() {
        const QByteArray utf8 = password.toUtf8();
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            return QByteArray();
        // Stops at the terminating zero, so the unused tail of the buffer is left out.
        return QByteArray(out);
    });
    const QByteArray encoded = co_await work;
    if (encoded.isEmpty())
        throw CloudError(QStringLiteral("resource-exhausted"), QStringLiteral("Not enough memory to hash a password."));
    co_return encoded;
}

QCoro::Task<bool> PasswordHasher::verify(QByteArray encodedHash, QString password)
{
    ensureSodium();
    QFuture<bool> work = onWorker<bool>([encodedHash, password]() {
        const QByteArray utf8 = password.toUtf8();
        // The library reads the hash as a C string, so the end mark is added explicitly.
        const QByteArray terminated = encodedHash + '\0';
        return crypto_pwhash_str_verify(terminated.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    });
    const bool matches = co_await work;
    co_return matches;
}

QString PasswordHasher::randomToken(int bytes)
{
    ensureSodium();
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    // 16 bytes become 22 characters, without the two padding signs.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray PasswordHasher::tokenDigest(const QString& token)
{
    ensureSodium();
    const QByteArray utf8 = token.toUtf8();
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    // No key and no salt: equal tokens give equal digests, so a stored digest can be looked up.
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()),
                       reinterpret_cast<const unsigned char*>(utf8.constData()), quint64(utf8.size()), nullptr, 0);
    return digest;
}

} // namespace cloud
