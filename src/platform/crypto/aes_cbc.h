#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace platform {

// AES-256-CBC with PKCS7 padding. The key is 32 bytes and the initialisation vector 16 bytes; any other
// size answers nullopt. Decryption answers nullopt on a wrong key or damaged ciphertext wherever the
// padding check catches it (CBC has no integrity check: a wrong key passes that check about once in 256).
class AesCbc {
public:
    static constexpr int KeySize = 32;
    static constexpr int IvSize = 16;

    static std::optional<QByteArray> encrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
    static std::optional<QByteArray> decrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);
};

} // namespace platform
