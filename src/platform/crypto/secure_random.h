#pragma once

#include <QByteArray>

namespace platform {

// Bytes from the operating system's cryptographic random source, for keys, nonces and initialisation vectors.
class SecureRandom {
public:
    static QByteArray bytes(int count);
};

} // namespace platform
