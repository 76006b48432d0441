#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace platform {

// Standard base64 (RFC 4648 alphabet "+/"). Decoding is strict: any character outside the alphabet,
// including blanks and line breaks, or padding anywhere but the end, answers nullopt. Missing
// trailing "=" padding is accepted because it is unambiguous.
class Base64 {
public:
    static QByteArray encode(QByteArrayView bytes);
    static std::optional<QByteArray> decode(QByteArrayView text);
};

} // namespace platform
