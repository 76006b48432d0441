/*
 * Builds a MIME message and sends it through libcurl. The blocking transfer runs on a worker
 * thread with its own copies of settings and mail, while the calling coroutine waits for the
 * resulting text. The upload callback feeds the finished message to curl piece by piece.
 */
#include "smtp_relay.h"

#include "platform/net/secure_url.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <curl/curl.h>

namespace {

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    // curl calls this until it returns 0, the end of the data. With 20000 bytes and room for
    // 16384, the calls return 16384, 3616 and 0.
    const qsizetype n = std::min(room, upload->data.size() - upload->offset);
    memcpy(buffer, upload->data.constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

// A header value that cannot break out of its line.
QByteArray headerText(const QString& text)
{
    QString clean = text;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

QByteArray message(const QString& from, const SmtpRelay::Mail& mail)
{
    // The C locale keeps day and month names English, as mail headers require, whatever the
    // machine's language. The fixed "+0000" is right because the time is taken in UTC.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
                         QStringLiteral(" +0000");
    QByteArray body = mail.body.toUtf8().toBase64();
    QByteArray wrapped;
    // MIME allows at most 76 characters in a Base64 line: 200 characters become lines of 76, 76
    // and 48.
    for (qsizetype i = 0; i < body.size(); i += 76)
        wrapped += body.mid(i, 76) + "\r\n";
    return "Date: " + date.toLatin1() + "\r\n" + "From: " + from.toUtf8() + "\r\n" + "To: " + mail.to.toUtf8() + "\r\n" +
           "Subject: " + headerText(mail.subject) + "\r\n" + "Message-ID: <" +
           QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@orvane-directory>\r\n" +
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           wrapped;
}

QString transfer(FunctionSettings settings, SmtpRelay::Mail mail)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("mail library unavailable");
    const QUrl relay(settings.smtpUrl);
    // Credentials and the reset link must not cross the network in the clear: plain SMTP only on loopback.
    const bool loopback = platform::SecureUrl::isLoopbackHost(relay.host());
    const QByteArray url = settings.smtpUrl.toUtf8();
    const QByteArray from = "<" + settings.mailFrom.toUtf8() + ">";
    const QByteArray to = "<" + mail.to.toUtf8() + ">";
    const QByteArray user = settings.smtpUser.toUtf8();
    const QByteArray password = settings.smtpPassword.toUtf8();
    // curl keeps pointers to this upload and to the recipient list, so both must live until
    // curl_easy_perform() returns.
    Upload upload{message(settings.mailFrom, mail)};
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // CURLUSESSL_ALL fails the transfer when the relay offers no TLS; CURLUSESSL_TRY goes on
    // without it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(loopback ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    // Without a user name no login is set up, and a configured password is ignored.
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The limit covers the whole transfer, so a silent relay holds the worker for about 30 seconds
    // at most. CURLOPT_NOSIGNAL keeps curl from using signals for timeouts, which does not suit a
    // multi-threaded process.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(result));
}

} // namespace

QCoro::Task<QString> SmtpRelay::send(Mail mail) const
{
    // The future is named: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<QString> work = QtConcurrent::run(transfer, m_settings, std::move(mail));
    const QString failure = co_await work;
    co_return failure;
}
