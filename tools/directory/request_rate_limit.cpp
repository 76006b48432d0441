/*
 * Keeps a list of request times per key and compares its length with the limit, after removing
 * times that left the window.
 */
#include "request_rate_limit.h"

RequestRateLimit::RequestRateLimit(int maxRequests, std::chrono::seconds window, Clock clock)
    : m_maxRequests(maxRequests), m_window(window), m_clock(std::move(clock))
{
}

std::chrono::steady_clock::time_point RequestRateLimit::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

// Keys whose requests all lie outside the window go, so the table stays as small as the recent traffic.
void RequestRateLimit::dropExpired(std::chrono::steady_clock::time_point now)
{
    const auto since = now - m_window;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        auto& times = it.value();
        // Times are appended in order, so the oldest is first. One exactly as old as the window no
        // longer counts.
        while (!times.isEmpty() && times.first() <= since)
            times.removeFirst();
        it = times.isEmpty() ? m_requests.erase(it) : std::next(it);
    }
}

bool RequestRateLimit::allows(const QString& key)
{
    dropExpired(now());
    // With a limit of 3, sizes 0 to 2 pass and 3 is refused. value() adds no entry for an unknown
    // key.
    return m_requests.value(key).size() < m_maxRequests;
}

void RequestRateLimit::record(const QString& key)
{
    const auto time = now();
    dropExpired(time);
    m_requests[key].append(time);
}
