#include "services/failure_text.h"

#include "l10n/app_strings.h"
#include "platform/cloud/value.h"
#include "services/state_error.h"
#include "support/test_registry.h"

#include <QTest>
#include <stdexcept>

// What a person reads of a failed action: a refusal for their role says so, whichever layer refused it
// (a service's check or the clinic's server), and nothing else reads as one; a server out of reach or too
// slow to answer says so.
class FailureMessageTest : public QObject {
    Q_OBJECT
private slots:
    void refusalsSayNoPermission_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("server refusal") << 0 << "noPermission";
        QTest::newRow("server out of reach") << 1 << "serverUnreachable";
        QTest::newRow("state error") << 2 << "somethingWentWrong";
        QTest::newRow("anything else") << 3 << "somethingWentWrong";
        QTest::newRow("server time-out") << 4 << "serverTookTooLong";
    }
    void refusalsSayNoPermission()
    {
        QFETCH(int, kind);
        QFETCH(QString, said);
        std::exception_ptr failure;
        try {
            if (kind == 0)
                throw cloud::CloudError(QStringLiteral("permission-denied"), QStringLiteral("this account may not change queue/q1"));
            if (kind == 1)
                throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("The connection is lost."));
            if (kind == 4)
                throw cloud::CloudError(QStringLiteral("deadline-exceeded"), QStringLiteral("statement timeout"));
            if (kind == 2)
                throw services::StateError(QStringLiteral("permission-denied"));
            throw std::runtime_error("permission-denied");
        } catch (...) {
            failure = std::current_exception();
        }
        const l10n::AppStringsEn strings;
        const QString expected = said == "noPermission" ? strings.noPermission()
            : said == "serverUnreachable"              ? strings.serverUnreachable()
            : said == "serverTookTooLong"              ? strings.serverTookTooLong()
                                                       : strings.somethingWentWrong();
        QCOMPARE(services::failureMessage(failure, strings), expected);
    }
};

ORVANE_TEST(FailureMessageTest)
#include "failure_message_test.moc"
