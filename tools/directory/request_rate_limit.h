#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

// How many requests one key (an e-mail address, a client address) may make within a sliding window. The
// table lives in memory: a restart of the directory forgets it.
class RequestRateLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    RequestRateLimit(int maxRequests, std::chrono::seconds window, Clock clock = {});

    // True when one more request of the key fits in the window. Checking records nothing, so a request
    // refused by another limit does not use this one up.
    bool allows(const QString& key);
    void record(const QString& key);

private:
    std::chrono::steady_clock::time_point now() const;
    void dropExpired(std::chrono::steady_clock::time_point now);

    int m_maxRequests;
    std::chrono::seconds m_window;
    Clock m_clock;
    QHash<QString, QList<std::chrono::steady_clock::time_point>> m_requests;
};
