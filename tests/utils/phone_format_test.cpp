/*
 * Pins down how typed phone numbers are read: each row gives one text and the five results
 * expected for it, and the slot runs the five phone functions on that same text. The rows cover
 * the prefix 0, the country code after a plus or a double zero, no prefix, and texts that yield no
 * digits. The last check feeds the shown form back through localDigits, so display and local
 * digits must agree.
 */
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
        QTest::addColumn<QString>("shown"); // what screens show of it, were it stored so
        QTest::newRow("local with zero and blanks") << "0750 123 4567" << "7501234567" << "9647501234567" << true
                                                    << "0750 123 4567";
        // Stored digits lack the leading 0, so shown puts it back; texts with a prefix come back
        // as typed.
        QTest::newRow("national ten digits, as stored") << "7501234567" << "7501234567" << "9647501234567" << true
                                                        << "07501234567";
        // The country code is stripped for the local form, yet a number typed with it does not
        // pass isValidMobile.
        QTest::newRow("plus and country code") << "+964 750 123 4567" << "7501234567" << "9647501234567" << false
                                               << "+964 750 123 4567";
        QTest::newRow("double zero prefix") << "009647501234567" << "7501234567" << "9647501234567" << false
                                            << "009647501234567";
        QTest::newRow("double zero then nine digits") << "00750123456" << "750123456" << "750123456" << true
                                                      << "00750123456";
        // Ten digits as in the stored row, but the leading 0 keeps shown from adding another;
        // dropping it leaves nine, which still get 964.
        QTest::newRow("ten digits starting with 0") << "0750123456" << "750123456" << "964750123456" << false
                                                    << "0750123456";
        QTest::newRow("empty") << "" << "" << "" << false << "";
        QTest::newRow("Arabic-Indic digits are not digits") << QString::fromUtf8("٠٧٥٠") << "" << "" << false
                                                            << QString::fromUtf8("٠٧٥٠");
    }
    void forms()
    {
        QFETCH(QString, typed);
        QFETCH(QString, local);
        QFETCH(QString, international);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        QCOMPARE(phone::localDigits(typed), local);
        QCOMPARE(phone::normalize(typed), international);
        QCOMPARE(phone::dialable(typed), "+" + international);
        QCOMPARE(phone::isValidMobile(typed), valid);
        QCOMPARE(phone::shown(typed), shown);
        QCOMPARE(phone::localDigits(phone::shown(typed)), local); // what is shown is searched and saved alike
    }
};

ORVANE_TEST(PhoneFormatTest)
#include "phone_format_test.moc"
