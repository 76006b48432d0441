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
        QTest::newRow("Unix socket") << "postgresql:///clinic?host=/run/postgresql" << false << QByteArray();
        QTest::newRow("no host at all") << "postgresql:///clinic" << false << QByteArray();
        QTest::newRow("localhost, plain") << "postgresql://localhost/clinic?sslmode=disable" << false << QByteArray();
        QTest::newRow("loopback IPv4") << "postgresql://127.0.0.1:5432/clinic" << false << QByteArray();
        QTest::newRow("loopback IPv6") << "postgresql://[::1]/clinic" << false << QByteArray();
        QTest::newRow("remote, no mode") << "postgresql://db.clinic.example/clinic" << false << QByteArray("verify-full");
        QTest::newRow("remote, verify-full") << "postgresql://db.clinic.example/clinic?sslmode=verify-full" << false
                                             << QByteArray();
        QTest::newRow("remote, verify-ca with root") << "postgresql://10.0.0.5/clinic?sslmode=verify-ca&sslrootcert=/etc/clinic/root.crt"
                                                     << false << QByteArray();
        QTest::newRow("remote, verify-ca alone") << "postgresql://10.0.0.5/clinic?sslmode=verify-ca" << true << QByteArray();
        QTest::newRow("remote, require") << "postgresql://db.clinic.example/clinic?sslmode=require" << true << QByteArray();
        QTest::newRow("remote, prefer") << "postgresql://db.clinic.example/clinic?sslmode=prefer" << true << QByteArray();
        QTest::newRow("remote, disable") << "postgresql://db.clinic.example/clinic?sslmode=disable" << true << QByteArray();
        QTest::newRow("local name, remote address") << "postgresql://localhost/clinic?hostaddr=192.0.2.7&sslmode=disable"
                                                    << true << QByteArray();
        QTest::newRow("one of several hosts remote") << "postgresql://127.0.0.1,db.clinic.example/clinic?sslmode=disable"
                                                     << true << QByteArray();
        QTest::newRow("not an address") << "postgresql://[broken" << true << QByteArray();
    }
    void transportOfAnAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        QFETCH(QByteArray, added);
        const PgTransport transport = PgTransport::forAddress(url);
        QCOMPARE(transport.refused, refused);
        QCOMPARE(transport.sslmode, added);
        QCOMPARE(transport.reason.isEmpty(), !refused);
    }
};

ORVANE_TEST(PgTransportTest)
#include "pg_transport_test.moc"
