#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

class QUrl;

namespace services {

// Fetches a hosted image for a view or a printed document. Addresses come from documents, so only https is
// fetched (plain http on this computer only, for the local image host), nothing else, and never more than a
// size cap, whatever the answer claims.
class RemoteImage {
public:
    static constexpr qint64 defaultMaxBytes = 25LL * 1024 * 1024;

    static bool isAllowedAddress(const QUrl& url);
    // The body of a status-200 answer; none for a refused address, another status, a time-out or an answer
    // over the cap (each with a debug line).
    static QCoro::Task<std::optional<QByteArray>> fetch(QString address,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                                        qint64 maxBytes = defaultMaxBytes);
};

} // namespace services
