/*
 * Checks that the reported version is the built one and that UrlOpener accepts only complete URLs.
 * The test object registers itself as the handler for the tel scheme, so an opened number is
 * recorded in m_opened and no real application starts.
 */
#include "platform/system/package_info.h"
#include "platform/system/url_opener.h"
#include "support/test_registry.h"

#include "build_info.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QTest>

using namespace platform;

class SystemTest : public QObject {
    Q_OBJECT
public slots:
    // Must stay a slot with this name, because setUrlHandler finds it by the text "handle".
    void handle(const QUrl& url) { m_opened.append(url); }

private slots:
    void versionIsTheBuildVersion()
    {
        QCOMPARE(PackageInfo::version(), QStringLiteral(ORVANE_VERSION_TEXT));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(PackageInfo::version()).hasMatch());
    }

    void openHandsCompleteUrlsToTheSystemHandler()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("tel"), this, "handle");
        QVERIFY(UrlOpener::open(QUrl(QStringLiteral("tel:+9647501234567"))));
        QVERIFY(!UrlOpener::open(QUrl(QStringLiteral("clinic/page"))));
        QVERIFY(!UrlOpener::open(QUrl()));
        QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
        // Exactly one URL arrived, so the two refused ones never reached the handler.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("tel:+9647501234567"))});
    }

private:
    QList<QUrl> m_opened;
};

ORVANE_TEST(SystemTest)
#include "system_test.moc"
