#include "services/failure_text.h"

#include "l10n/app_strings.h"
#include "platform/cloud/value.h"
#include "services/state_error.h"
#include "support/test_registry.h"

#include <QTest>
#include <stdexcept>

// What a person reads of a failed action: a refusal for their role says so, whichever layer refused it
// (a service's check or the clinic's server), and nothing else reads as one.
class FailureMessageTest : public QObject {
    Q_OBJECT
private slots:
    void refusalsSayNoPermission_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("server refusal") << 0 << true;
        QTest::newRow("lost connection") << 1 << false;
        QTest::newRow("state error") << 2 << false;
        QTest::newRow("anything else") << 3 << false;
    }
    void refusalsSayNoPermission()
    {
        QFETCH(int, kind);
        QFETCH(bool, refusal);
        std::exception_ptr failure;
        try {
            if (kind == 0)
                throw cloud::CloudError(QStringLiteral("permission-denied"), QStringLiteral("this account may not change queue/q1"));
            if (kind == 1)
                throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("The connection is lost."));
            if (kind == 2)
                throw services::StateError(QStringLiteral("permission-denied"));
            throw std::runtime_error("permission-denied");
        } catch (...) {
            failure = std::current_exception();
        }
        const l10n::AppStringsEn strings;
        QCOMPARE(services::failureMessage(failure, strings),
                 refusal ? strings.noPermission() : strings.somethingWentWrong());
        // A read that could not be made says the server is out of reach when it is.
        const QString read = kind == 1 ? strings.serverUnreachable() : services::failureMessage(failure, strings);
        QCOMPARE(services::readFailureMessage(failure, strings), read);
    }
};

ORVANE_TEST(FailureMessageTest)
#include "failure_message_test.moc"
