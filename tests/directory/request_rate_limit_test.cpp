#include "request_rate_limit.h"

#include "support/test_registry.h"

#include <QTest>

using namespace std::chrono_literals;

// The window slides: a key gets its requests back as its oldest ones grow older than the window.
class RequestRateLimitTest : public QObject {
    Q_OBJECT
private slots:
    void windowSlides()
    {
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        RequestRateLimit limit(2, 15min, [&now] { return now; });
        QVERIFY(limit.allows(QStringLiteral("a")));
        limit.record(QStringLiteral("a"));
        now += 10min;
        limit.record(QStringLiteral("a"));
        QVERIFY(!limit.allows(QStringLiteral("a")));
        QVERIFY(limit.allows(QStringLiteral("b")));

        now += 5min; // the first request is exactly 15 minutes old: it no longer counts
        QVERIFY(limit.allows(QStringLiteral("a")));
        limit.record(QStringLiteral("a"));
        QVERIFY(!limit.allows(QStringLiteral("a")));
        now += 10min;
        QVERIFY(limit.allows(QStringLiteral("a")));
    }
};

ORVANE_TEST(RequestRateLimitTest)
#include "request_rate_limit_test.moc"
