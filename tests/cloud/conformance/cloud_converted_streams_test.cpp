#include "platform/cloud/cloud_app.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/write_batch.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>
#include <stdexcept>

using namespace cloud;
using cloudtest::await;

namespace {

// Documents of "visits" as "id=n"; every conversion is noted by id. A text n does not convert.
struct NotingConverter {
    std::shared_ptr<QStringList> converted = std::make_shared<QStringList>();

    std::function<QString(const DocumentSnapshot&)> function() const
    {
        return [converted = converted](const DocumentSnapshot& d) {
            converted->append(d.id());
            const Value n = d.data().value(QStringLiteral("n"));
            if (!n.isInteger())
                throw std::runtime_error("n is not a number");
            return d.id() + QLatin1Char('=') + QString::number(n.toInteger());
        };
    }
    QStringList taken() const
    {
        QStringList out = std::exchange(*converted, {});
        out.sort();
        return out;
    }
};

} // namespace

class CloudConvertedStreamsTest : public QObject {
    Q_OBJECT
private slots:
    void onlyChangedDocumentsAreConvertedAgain()
    {
        Database db = cloudtest::freshDatabase();
        await(db.doc("visits/a").set({{"n", 1}}));
        await(db.doc("visits/b").set({{"n", 2}}));
        await(db.doc("visits/c").set({{"n", 3}}));
        const NotingConverter converter;
        QList<QStringList> seen;
        auto sub = convertedDocumentsStream<QString>(db.collection("visits"), converter.function())
                       .listen([&](const QStringList& list) { seen << list; });
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.last(), (QStringList{"a=1", "b=2", "c=3"}));
        QCOMPARE(converter.taken(), (QStringList{"a", "b", "c"}));

        await(db.doc("visits/b").update(ValueMap{{"n", 20}}));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), (QStringList{"a=1", "b=20", "c=3"}));
        QCOMPARE(converter.taken(), QStringList{"b"});

        // A document removed and one come: only the newcomer is converted; the removed one is converted
        // again when it comes back.
        WriteBatch batch = db.batch();
        batch.remove(db.doc("visits/a"));
        batch.set(db.doc("visits/d"), {{"n", 4}});
        await(batch.commit());
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.last(), (QStringList{"b=20", "c=3", "d=4"}));
        QCOMPARE(converter.taken(), QStringList{"d"});
        await(db.doc("visits/a").set({{"n", 1}}));
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen.last(), (QStringList{"a=1", "b=20", "c=3", "d=4"}));
        QCOMPARE(converter.taken(), QStringList{"a"});
    }

    // A document that cannot be converted fails its snapshot; what was converted before is kept, and the
    // stream delivers again once the document is mended.
    void aFailedConversionFailsOnlyItsSnapshot()
    {
        Database db = cloudtest::freshDatabase();
        await(db.doc("visits/a").set({{"n", 1}}));
        await(db.doc("visits/b").set({{"n", 2}}));
        const NotingConverter converter;
        QList<QStringList> seen;
        QStringList errors;
        auto sub = convertedDocumentsStream<QString>(db.collection("visits"), converter.function())
                       .listen([&](const QStringList& list) { seen << list; },
                               [&](const CloudError& e) { errors << e.code(); });
        QTRY_COMPARE(seen.size(), 1);
        converter.taken();

        await(db.doc("visits/b").set({{"n", "two"}}));
        QTRY_COMPARE(errors, QStringList{"internal"});
        await(db.doc("visits/b").set({{"n", 3}}));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), (QStringList{"a=1", "b=3"}));
        QCOMPARE(converter.taken(), (QStringList{"b", "b"}));
    }

    // Reads after a rewrite that keeps the document's size (same fields, same lengths) see the new
    // content, alone and in a query.
    void aRewriteOfTheSameSizeIsReadAnew()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("visits/a");
        await(ref.set({{"v", "aaaa"}}));
        QCOMPARE(await(ref.get()).get("v")->toString(), QStringLiteral("aaaa"));
        QCOMPARE(await(db.collection("visits").get()).docs().first().get("v")->toString(), QStringLiteral("aaaa"));
        await(ref.set({{"v", "bbbb"}}));
        QCOMPARE(await(ref.get()).get("v")->toString(), QStringLiteral("bbbb"));
        QCOMPARE(await(db.collection("visits").get()).docs().first().get("v")->toString(), QStringLiteral("bbbb"));
    }
};

ORVANE_TEST(CloudConvertedStreamsTest)
#include "cloud_converted_streams_test.moc"
