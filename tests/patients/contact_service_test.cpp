/*
 * Checks how phone numbers become call and message links, and how the contact sheet reports what
 * happened. A RecordedLinks object must exist before the service or the sheet is used: it catches
 * each link and can refuse a scheme, which plays the part of an app that is not installed. The
 * sheet tests then compare the link, the clipboard and the message bar.
 */
#include "l10n/app_strings.h"
#include "platform/system/url_opener.h"
#include "services/patients/contact_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/message_bar.h"
#include "widgets/patients/contact_options_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QUrlQuery>

using services::ContactService;

namespace {

// Records every link handed to the system; links whose scheme is in `refused` do not open.
struct RecordedLinks {
    QList<QUrl> opened;
    QStringList refused;

    RecordedLinks()
    {
        // A link is recorded even when it is refused, so a failed attempt still shows up in
        // opened. The handler holds this object's address, so the object must stay where it is
        // while the handler is installed.
        platform::UrlOpener::setHandlerForTesting([this](const QUrl& url) {
            opened.append(url);
            return !refused.contains(url.scheme());
        });
    }
    // Without this the opener would keep calling a handler that points to a destroyed object.
    ~RecordedLinks() { platform::UrlOpener::setHandlerForTesting({}); }
};

} // namespace

class ContactServiceTest : public QObject {
    Q_OBJECT
    const l10n::AppStringsEn m_strings;

private slots:
    // Runs after a failed check too, so the address set by one test cannot reach the next.
    void cleanup() { qunsetenv("ORVANE_MESSAGING_WEB_BASE"); }

    // The blanks go and the leading 0 gives way to +964, so 0750 123 4567 is dialled as
    // +9647501234567.
    void callDialsTheInternationalForm()
    {
        RecordedLinks links;
        QVERIFY(ContactService().call(QStringLiteral("0750 123 4567")));
        QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("tel:+9647501234567"))});
    }

    void messageReachesTheAppIntact_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << QString();
        QTest::newRow("blanks, arabic and ampersand") << QStringLiteral("موعدك غداً & bring the X-ray = yes?");
    }
    void messageReachesTheAppIntact()
    {
        QFETCH(QString, message);
        RecordedLinks links;
        QVERIFY(ContactService().whatsapp(QStringLiteral("+964 750 123 4567"), message));
        QCOMPARE(links.opened.size(), 1);
        const QUrl link = links.opened.first();
        QCOMPARE(link.scheme(), QStringLiteral("whatsapp"));
        const QUrlQuery query(link);
        QCOMPARE(query.queryItemValue(QStringLiteral("phone")), QStringLiteral("9647501234567"));
        // An empty message must leave the text item out altogether, not send it empty.
        QCOMPARE(query.hasQueryItem(QStringLiteral("text")), !message.isEmpty());
        // The message holds & and =, which separate items in a query. Left unescaped, the text
        // would be cut off at the ampersand.
        QCOMPARE(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);
    }

    void withoutTheAppTheWebAddressOpens()
    {
        qputenv("ORVANE_MESSAGING_WEB_BASE", "https://chat.example/");
        RecordedLinks links;
        links.refused = {QStringLiteral("whatsapp")};
        const QString message = QStringLiteral("a&b c");
        QVERIFY(ContactService().whatsapp(QStringLiteral("07501234567"), message));
        // The refused app link comes first and the web link second, so last() below is the web
        // one. There the number is part of the path, not a query item.
        QCOMPARE(links.opened.size(), 2);
        const QUrl web = links.opened.last();
        QCOMPARE(web.toString(QUrl::RemoveQuery), QStringLiteral("https://chat.example/9647501234567"));
        QCOMPARE(QUrlQuery(web).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);

        // With both schemes refused no way is left to open the chat, and the call has to return
        // false.
        links.refused.append(QStringLiteral("https"));
        QVERIFY(!ContactService().whatsapp(QStringLiteral("07501234567")));
    }

    void sheetWithoutPhoneOnlySaysSo()
    {
        QWidget host;
        host.show();
        RecordedLinks links;
        // A phone of blanks only counts as none. No dialog handler is set up here, because only
        // the message bar is expected.
        widgets::showContactOptions(&host, m_strings, QStringLiteral("Bea"), QStringLiteral("   "));
        QVERIFY(widgets::MessageBar::current(&host));
        QCOMPARE(widgets::MessageBar::current(&host)->text(), m_strings.noPhoneNumber());
        QVERIFY(links.opened.isEmpty());
    }

    void sheetActions_data()
    {
        // action is an index into the tiles array in sheetActions(): 0 calls, 1 sends a message, 2
        // copies. An empty notice, clipboard or link means that none is expected.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("dialerOpens");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("link");
        QTest::newRow("call") << 0 << true << QString() << QString() << "tel:+9647501234567";
        // The refused tel link is still expected in the link column, because it was tried before
        // the number was copied.
        QTest::newRow("call without dialer copies")
            << 0 << false << "Could not open the dialer — the number was copied instead." << "+9647501234567"
            << "tel:+9647501234567";
        QTest::newRow("message with text") << 1 << true << QString() << QString()
                                           << "whatsapp://send?phone=9647501234567&text=Hello%20Bea";
        QTest::newRow("copy") << 2 << true << "Number copied." << "+9647501234567" << QString();
    }
    void sheetActions()
    {
        QFETCH(int, action);
        QFETCH(bool, dialerOpens);
        QFETCH(QString, notice);
        QFETCH(QString, clipboard);
        QFETCH(QString, link);
        QWidget host;
        host.show();
        // The clipboard is shared by all rows. The number copied in the row without a dialer would
        // otherwise fail the message row, which expects it empty.
        QApplication::clipboard()->clear();
        widgets::MessageBar::clear(&host);
        RecordedLinks links;
        if (!dialerOpens)
            links.refused = {QStringLiteral("tel")};
        // Set up before the sheet is opened, so that a tile is clicked even if
        // showContactOptions() returns only once the sheet closes.
        testing_support::onNextDialog<widgets::ContactOptionsSheet>([action](widgets::ContactOptionsSheet* sheet) {
            QAbstractButton* tiles[] = {sheet->callTile(), sheet->messageTile(), sheet->copyTile()};
            QTest::mouseClick(tiles[action], Qt::LeftButton);
        });
        widgets::showContactOptions(&host, m_strings, QStringLiteral("Bea"), QStringLiteral("0750 123 4567"),
                                    QStringLiteral("Hello Bea"));
        // first() must not be called on an empty list, which is what the copy row leaves. The
        // fully encoded form keeps the blank as %20, as the table writes it.
        QCOMPARE(links.opened.isEmpty() ? QString() : links.opened.first().toString(QUrl::FullyEncoded), link);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        widgets::MessageBar* bar = widgets::MessageBar::current(&host);
        QCOMPARE(bar ? bar->text() : QString(), notice);
    }
};

ORVANE_TEST(ContactServiceTest)
#include "contact_service_test.moc"
