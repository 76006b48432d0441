/*
 * Asks the clinic directory, under the saved clinic code, whether a clinic may still make its
 * first administrator, and sends the request that makes one. Both calls fetch the code first, send
 * a JSON body to a named directory function and turn a failed response into an exception. The
 * follower repeats the first call on a timer, which askFor stops once the answer is closed.
 */
#include "services/server_first_admin.h"

#include "platform/cloud/value.h"
#include "platform/net/http_response.h"
#include "services/directory_function_call.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace services {

namespace {

constexpr int kFollowIntervalMs = 30 * 1000;

// A body that is no JSON object gives an empty object, so a missing field reads as false or as an
// empty string.
QJsonObject answerOf(const platform::HttpResponse& response)
{
    return QJsonDocument::fromJson(response.body()).object();
}

// One ask that feeds the follower while its timer lives.
QCoro::Task<void> askFor(QPointer<QTimer> timer, cloud::LiveStream<bool>::Sink sink)
{
    bool open = false;
    try {
        open = co_await serverFirstAdminOpen();
    } catch (const std::exception& error) {
        // A failed ask gives the follower no value and leaves the timer running, so the next tick
        // tries again.
        qDebug().noquote() << QStringLiteral("[first admin] not asked: ") + QString::fromUtf8(error.what());
        co_return;
    }
    // The timer may have been deleted during the wait; nobody follows any more, so the sink is
    // left alone.
    if (!timer)
        co_return;
    // Set-up never opens again once closed: nothing more to ask.
    if (!open)
        timer->stop();
    sink.onValue(open);
}

} // namespace

QCoro::Task<bool> serverFirstAdminOpen()
{
    const QString code = co_await requireSavedCode();
    const QString failurePrefix = QStringLiteral("First administrator check failed");
    const QByteArray body = orderedJsonObject({{QStringLiteral("code"), code}});
    const QString function = QStringLiteral("firstAdminOpen");
    const platform::HttpResponse response = co_await callDirectoryFunction(function, body, failurePrefix);
    failUnlessOk(response, failurePrefix);
    co_return answerOf(response).value(QStringLiteral("open")).toBool();
}

QCoro::Task<void> createServerFirstAdmin(QString email, QString password)
{
    const QString code = co_await requireSavedCode();
    const QString failurePrefix = QStringLiteral("First administrator not made");
    const QByteArray body = orderedJsonObject(
        {{QStringLiteral("code"), code}, {QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    const QString function = QStringLiteral("createFirstAdministrator");
    const platform::HttpResponse response = co_await callDirectoryFunction(function, body, failurePrefix);
    // The directory's own error code is read before the general status check, so that callers can
    // tell the refusals apart by code.
    const QString refused = answerOf(response).value(QStringLiteral("error")).toString();
    if (response.status() != 200 && !refused.isEmpty())
        throw cloud::CloudError(refused, failurePrefix);
    failUnlessOk(response, failurePrefix);
}

cloud::LiveStream<bool> followServerFirstAdminOpen()
{
    return cloud::LiveStream<bool>([](cloud::LiveStream<bool>::Sink sink) -> std::unique_ptr<QObject> {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(kFollowIntervalMs);
        const QPointer<QTimer> alive(timer.get());
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [alive, sink] { askFor(alive, sink); });
        // Started before the first ask: an answer that came at once would stop the timer, and a
        // later start would undo that. The ask itself is needed because a QTimer first fires after
        // a whole interval.
        timer->start();
        askFor(alive, sink);
        return timer;
    });
}

} // namespace services
