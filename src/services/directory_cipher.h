#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace services {

// The encrypted form of a clinic directory answer: base64 of a 16-byte initialisation vector followed by
// AES-256-CBC ciphertext (PKCS7 padding) of the UTF-8 text; the key is the UTF-8 bytes of a 32-character text.
class DirectoryCipher {
public:
    // nullopt when the key is not 32 bytes long.
    static std::optional<QByteArray> encrypt(const QString& plaintext, const QString& key);
    // nullopt for anything that is not such a text under this key, or whose plaintext is not valid UTF-8.
    static std::optional<QString> decrypt(const QByteArray& text, const QString& key);
};

} // namespace services
