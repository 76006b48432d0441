#include "platform/cloud/postgres/pg_transport.h"
#include "support/test_registry.h"

#include <QTest>

using cloud::PgTransport;

// Which database addresses may travel in the clear, which get the certificate check added, and which are
// refused for asking for less.
class PgTransportTest : public QObject {
    Q_OBJECT
private slots:
    void transportOfAnAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QByteArrayList>("environment");
        QTest::newRow("Unix socket") << "postgresql:///clinic?host=/run/postgresql"
                                     << false << QByteArray() << QByteArrayList{};
        QTest::newRow("no host at all") << "postgresql:///clinic" << false << QByteArray() << QByteArrayList{};
        QTest::newRow("localhost, plain") << "postgresql://localhost/clinic?sslmode=disable"
                                          << false << QByteArray() << QByteArrayList{};
        QTest::newRow("loopback IPv4") << "postgresql://127.0.0.1:5432/clinic"
                                       << false << QByteArray() << QByteArrayList{};
        QTest::newRow("loopback IPv6") << "postgresql://[::1]/clinic" << false << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, no mode") << "postgresql://db.clinic.example/clinic"
                                         << false << QByteArray("verify-full") << QByteArrayList{};
        QTest::newRow("remote, verify-full") << "postgresql://db.clinic.example/clinic?sslmode=verify-full" << false
                                             << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, verify-ca with root") << "postgresql://10.0.0.5/clinic?sslmode=verify-ca&sslrootcert=/etc/clinic/root.crt"
                                                     << false << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, verify-ca alone") << "postgresql://10.0.0.5/clinic?sslmode=verify-ca"
                                                 << true << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, require") << "postgresql://db.clinic.example/clinic?sslmode=require"
                                         << true << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, prefer") << "postgresql://db.clinic.example/clinic?sslmode=prefer"
                                        << true << QByteArray() << QByteArrayList{};
        QTest::newRow("remote, disable") << "postgresql://db.clinic.example/clinic?sslmode=disable"
                                         << true << QByteArray() << QByteArrayList{};
        QTest::newRow("local name, remote address") << "postgresql://localhost/clinic?hostaddr=192.0.2.7&sslmode=disable"
                                                    << true << QByteArray() << QByteArrayList{};
        QTest::newRow("one of several hosts remote") << "postgresql://127.0.0.1,db.clinic.example/clinic?sslmode=disable"
                                                     << true << QByteArray() << QByteArrayList{};
        QTest::newRow("not an address") << "postgresql://[broken" << true << QByteArray() << QByteArrayList{};
        // An address without a host goes where the environment says.
        QTest::newRow("no host, remote PGHOST") << "postgresql:///clinic?port=5432"
                                                << false << QByteArray("verify-full")
                                                << QByteArrayList{"PGHOST=db.clinic.example"};
        QTest::newRow("no host, remote PGHOST, PGSSLMODE disable")
            << "postgresql:///clinic"
            << true << QByteArray() << QByteArrayList{"PGHOST=db.clinic.example", "PGSSLMODE=disable"};
        QTest::newRow("no host, remote PGHOSTADDR") << "postgresql:///clinic?sslmode=require" << true << QByteArray()
                                                    << QByteArrayList{"PGHOSTADDR=192.0.2.7"};
        QTest::newRow("no host, socket PGHOST") << "postgresql:///clinic" << false << QByteArray()
                                                << QByteArrayList{"PGHOST=/run/postgresql"};
        QTest::newRow("host in the address wins") << "postgresql://127.0.0.1/clinic" << false << QByteArray()
                                                  << QByteArrayList{"PGHOST=db.clinic.example"};
        QTest::newRow("no host, a service") << "postgresql:///clinic" << false << QByteArray("verify-full")
                                            << QByteArrayList{"PGSERVICE=clinic"};
    }
    void transportOfAnAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        QFETCH(QByteArray, added);
        QFETCH(QByteArrayList, environment);
        const QByteArrayList variables{"PGHOST", "PGHOSTADDR", "PGSSLMODE", "PGSSLROOTCERT", "PGSERVICE"};
        QHash<QByteArray, std::optional<QByteArray>> saved;
        for (const QByteArray& name : variables) {
            saved.insert(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                          : std::nullopt);
            qunsetenv(name.constData());
        }
        for (const QByteArray& setting : environment)
            qputenv(setting.left(setting.indexOf('=')).constData(), setting.mid(setting.indexOf('=') + 1));
        const PgTransport transport = PgTransport::forAddress(url);
        for (const QByteArray& name : variables) {
            if (saved.value(name))
                qputenv(name.constData(), *saved.value(name));
            else
                qunsetenv(name.constData());
        }
        QCOMPARE(transport.refused, refused);
        QCOMPARE(transport.sslmode, added);
        QCOMPARE(transport.reason.isEmpty(), !refused);
    }
};

ORVANE_TEST(PgTransportTest)
#include "pg_transport_test.moc"
