/*
 * Turns a text into a self-contained encrypted form and back. The random vector travels in front
 * of the ciphertext, so the key is all the reader needs besides the text.
 */
#include "services/directory_cipher.h"

#include "platform/crypto/aes_cbc.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/secure_random.h"

#include <QStringDecoder>

namespace services {

std::optional<QByteArray> DirectoryCipher::encrypt(const QString& plaintext, const QString& key)
{
    const QByteArray iv = platform::SecureRandom::bytes(platform::AesCbc::IvSize);
    const auto ciphertext = platform::AesCbc::encrypt(key.toUtf8(), iv, plaintext.toUtf8());
    if (!ciphertext)
        return std::nullopt;
    return platform::Base64::encode(iv + *ciphertext);
}

std::optional<QString> DirectoryCipher::decrypt(const QByteArray& text, const QString& key)
{
    const auto bytes = platform::Base64::decode(text);
    // Padding gives even an empty text one 16-byte block, 32 bytes with the vector; 16 bytes or
    // fewer hold no ciphertext.
    if (!bytes || bytes->size() <= platform::AesCbc::IvSize)
        return std::nullopt;
    const QByteArrayView all(*bytes);
    const auto plain = platform::AesCbc::decrypt(key.toUtf8(), all.first(platform::AesCbc::IvSize),
                                                 all.sliced(platform::AesCbc::IvSize));
    if (!plain)
        return std::nullopt;
    // Stateless, so a character cut off at the end counts as an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

} // namespace services
