#include "support/test_registry.h"
#include "utils/phone_format.h"

#include <QTest>

using namespace utils;

class PhoneFormatTest : public QObject {
    Q_OBJECT
private slots:
    void forms_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("international");
        QTest::addColumn<bool>("valid");
        QTest::newRow("local with zero and blanks") << "0750 123 4567" << "7501234567" << "9647501234567" << true;
        QTest::newRow("national ten digits") << "7501234567" << "7501234567" << "9647501234567" << true;
        QTest::newRow("plus and country code") << "+964 750 123 4567" << "7501234567" << "9647501234567" << false;
        QTest::newRow("double zero prefix") << "009647501234567" << "7501234567" << "9647501234567" << false;
        QTest::newRow("double zero then nine digits") << "00750123456" << "750123456" << "750123456" << true;
        QTest::newRow("empty") << "" << "" << "" << false;
        QTest::newRow("Arabic-Indic digits are not digits") << QString::fromUtf8("٠٧٥٠") << "" << "" << false;
    }
    void forms()
    {
        QFETCH(QString, typed);
        QFETCH(QString, local);
        QFETCH(QString, international);
        QFETCH(bool, valid);
        QCOMPARE(phone::localDigits(typed), local);
        QCOMPARE(phone::normalize(typed), international);
        QCOMPARE(phone::dialable(typed), "+" + international);
        QCOMPARE(phone::isValidMobile(typed), valid);
    }
};

ORVANE_TEST(PhoneFormatTest)
#include "phone_format_test.moc"
