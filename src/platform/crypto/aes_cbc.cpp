/*
 * Encrypts and decrypts whole buffers with AES-256-CBC through one OpenSSL routine, where a flag
 * picks the direction. Each failure gives nullopt and no partial output.
 */
#include "platform/crypto/aes_cbc.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {
namespace {

std::optional<QByteArray> run(bool encrypt, QByteArrayView key, QByteArrayView iv, QByteArrayView input)
{
    if (key.size() != AesCbc::KeySize || iv.size() != AesCbc::IvSize)
        return std::nullopt;
    // Padded ciphertext is one or more whole 16-byte blocks, so 0 or 20 bytes can't be valid.
    // Empty plaintext is fine and encrypts to one block.
    if (!encrypt && (input.isEmpty() || input.size() % AesCbc::IvSize != 0))
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Room for the padding, which adds 1 to 16 bytes: 20 bytes grow to 32, and 16 also to 32.
    QByteArray out(input.size() + AesCbc::IvSize, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    // The final call writes behind the bytes already produced and, when decrypting, checks the
    // padding.
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         int(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

} // namespace

std::optional<QByteArray> AesCbc::encrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    return run(true, key, iv, plaintext);
}

std::optional<QByteArray> AesCbc::decrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    return run(false, key, iv, ciphertext);
}

} // namespace platform
