/*
 * Issues random tokens and finds their grants by digest; expired grants are removed on issue and
 * lookup, without a timer.
 */
#include "reset_tokens.h"

#include "platform/crypto/digest.h"
#include "platform/crypto/secure_random.h"

namespace {

QByteArray digestOf(const QString& token)
{
    return platform::Digest::sha256Hex(token.toUtf8());
}

} // namespace

QString ResetTokens::issue(const Grant& grant)
{
    dropExpired();
    // 32 random bytes become 43 characters. The plain token exists only in the return value;
    // find() hashes what it receives to match the stored key.
    const QString token = QString::fromLatin1(
        platform::SecureRandom::bytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_grants.insert(digestOf(token), grant);
    return token;
}

std::optional<ResetTokens::Grant> ResetTokens::find(const QString& token)
{
    dropExpired();
    const auto it = m_grants.constFind(digestOf(token));
    if (it == m_grants.constEnd())
        return std::nullopt;
    return *it;
}

void ResetTokens::revokeAll(const QString& uid)
{
    m_grants.removeIf([&uid](const auto& entry) { return entry.value().uid == uid; });
}

void ResetTokens::dropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A grant ends at the very instant of expiresAt.
    m_grants.removeIf([&now](const auto& entry) { return entry.value().expiresAt <= now; });
}
