#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace platform {

// Message digests as lower-case hexadecimal text.
class Digest {
public:
    static QByteArray sha1Hex(QByteArrayView data);
    static QByteArray sha256Hex(QByteArrayView data);
    static QByteArray hmacSha256Hex(QByteArrayView key, QByteArrayView data);
};

} // namespace platform
