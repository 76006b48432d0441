/*
 * Hashes a buffer in one call, plain or keyed, and returns the result as hex text. An OpenSSL
 * failure ends the program through qFatal, so callers have no error to handle.
 */
#include "platform/crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform {
namespace {

QByteArray digestHex(const EVP_MD* md, QByteArrayView data)
{
    // Sized for the largest digest; length then says how much was filled, such as 20 bytes for
    // SHA-1, which become 40 characters.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), out, &length, md, nullptr) != 1)
        qFatal("message digest failed");
    return QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex();
}

} // namespace

QByteArray Digest::sha1Hex(QByteArrayView data)
{
    return digestHex(EVP_sha1(), data);
}

QByteArray Digest::sha256Hex(QByteArrayView data)
{
    return digestHex(EVP_sha256(), data);
}

QByteArray Digest::hmacSha256Hex(QByteArrayView key, QByteArrayView data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char noKey = 0;
    // Only the pointer is replaced: the length passed stays 0, so the substitute byte is never
    // read as part of the key.
    const void* keyData = key.isEmpty() ? static_cast<const void*>(&noKey) : key.data();
    if (!HMAC(EVP_sha256(), keyData, int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              size_t(data.size()), out, &length))
        qFatal("HMAC failed");
    return QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex();
}

} // namespace platform
