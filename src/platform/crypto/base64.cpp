/*
 * Converts between bytes and base64 text with OpenSSL's block functions. Decoding checks the text
 * itself first, then fills it up to whole groups of four and trims the surplus bytes.
 */
#include "platform/crypto/base64.h"

#include <openssl/evp.h>

namespace platform {
namespace {

// Needed because EVP_DecodeBlock by itself skips blanks at either end. "=" is not included, so one
// in the middle of the text is rejected.
bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QByteArray Base64::encode(QByteArrayView bytes)
{
    // EVP_EncodeBlock ends its output with a NUL byte.
    QByteArray out(4 * ((bytes.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.truncate(written);
    return out;
}

std::optional<QByteArray> Base64::decode(QByteArrayView text)
{
    QByteArray padded = text.toByteArray();
    qsizetype body = padded.size();
    while (body > 0 && padded.at(body - 1) == '=')
        --body;
    // Padding may be absent, but if present it must complete the group: "TQ" and "TQ==" pass,
    // "TQ=" doesn't.
    const qsizetype padding = padded.size() - body;
    for (qsizetype i = 0; i < body; ++i) {
        if (!inAlphabet(padded.at(i)))
            return std::nullopt;
    }
    // A lone character in the last group carries fewer than 8 bits: never valid base64.
    if (body % 4 == 1 || padding > 2 || (padding > 0 && padded.size() % 4 != 0))
        return std::nullopt;
    padded.truncate(body);
    const qsizetype missing = (4 - body % 4) % 4;
    padded.append(missing, 'A'); // decoded like "=" padding, then cut off below
    QByteArray out(padded.size() / 4 * 3 + 1, Qt::Uninitialized);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(padded.constData()),
                                        int(padded.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts three bytes for each group: "TQ" is filled up to "TQAA", decodes to 3
    // bytes, and loses 2 to leave 1.
    out.truncate(written - missing);
    return out;
}

} // namespace platform
