/*
 * Checks workspace layouts and the starting blocks inside them, read from stored values and
 * written back. A layout needs a usable name, otherwise fromMap returns nothing. Sizes are clamped
 * and unknown words take defaults, but a wrong kind in a name, a paper id or the block list throws
 * RecordTypeError.
 */
#include "models/record_mapping.h"
#include "models/workspace_layout.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class WorkspaceLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void layouts()
    {
        // A value that is not a map, a blank name and a missing name all give no layout and no
        // exception.
        QVERIFY(!WorkspaceLayout::fromMap(Value("x")));
        QVERIFY(!WorkspaceLayout::fromMap(ValueMap{{"name", "   "}}));
        QVERIFY(!WorkspaceLayout::fromMap(ValueMap{}));
        // The name is trimmed. "Rail" fails the exact-case match and falls back to open, the width
        // 100 is raised to 180, and the missing right width becomes 268. The "text" block is
        // skipped, but an empty map is a valid block with defaults, so two remain.
        const auto l = WorkspaceLayout::fromMap(ValueMap{
            {"name", "  Morning "}, {"left", "Rail"}, {"right", "hidden"}, {"leftWidth", 100}, {"ribbon", "compact"},
            {"view", 5}, {"blocks", ValueList{"text", ValueMap{{"type", "note"}}, ValueMap{}}}});
        QCOMPARE(l->name, QStringLiteral("Morning"));
        QCOMPARE(l->left, PanelState::open);
        QCOMPARE(l->right, PanelState::hidden);
        QCOMPARE(l->leftWidth, 180.0);
        QCOMPARE(l->rightWidth, 268.0);
        QCOMPARE(l->ribbon, RibbonMode::compact);
        QCOMPARE(l->view, BoardView::board);
        QCOMPARE(l->blocks.size(), 2);
    }

    void widths_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<double>("width");
        // Stored numbers are held between 180 and 420. Text and absent values are not parsed but
        // give the fallback passed as the second argument, here 250.
        QTest::newRow("below") << Value(100) << 180.0;
        QTest::newRow("above") << Value(500.5) << 420.0;
        QTest::newRow("inside") << Value(300.5) << 300.5;
        QTest::newRow("text") << Value("300") << 250.0;
        QTest::newRow("absent") << Value() << 250.0;
    }
    void widths()
    {
        QFETCH(Value, stored);
        QFETCH(double, width);
        QCOMPARE(WorkspaceLayout::width(stored, 250), width);
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<ValueMap>("map");
        QTest::newRow("name as number") << ValueMap{{"name", 5}};
        QTest::newRow("blocks as map") << ValueMap{{"name", "a"}, {"blocks", ValueMap{}}};
        QTest::newRow("block paper id as number")
            << ValueMap{{"name", "a"}, {"blocks", ValueList{ValueMap{{"paperId", 3}}}}};
        // A fault inside one block fails the whole layout; the block is not skipped as an entry
        // that is not a map would be.
        QTest::newRow("block name as list")
            << ValueMap{{"name", "a"}, {"blocks", ValueList{ValueMap{{"name", ValueList{}}}}}};
    }
    void wrongKindsFail()
    {
        QFETCH(ValueMap, map);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, WorkspaceLayout::fromMap(map));
    }

    void blockSizes_data()
    {
        QTest::addColumn<Value>("w");
        QTest::addColumn<Value>("h");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Width is held to 3 through 12 and height to 3 through 30, with fractions cut: 4.7 by 9.9
        // becomes 4 by 9. Text or a missing key gives 12 by 6.
        QTest::newRow("too wide, too tall") << Value(20) << Value(40) << 12 << 30;
        QTest::newRow("too narrow") << Value(1) << Value(3) << 3 << 3;
        QTest::newRow("fraction") << Value(4.7) << Value(9.9) << 4 << 9;
        QTest::newRow("texts") << Value("4") << Value("9") << 12 << 6;
        QTest::newRow("absent") << Value() << Value() << 12 << 6;
    }
    void blockSizes()
    {
        QFETCH(Value, w);
        QFETCH(Value, h);
        QFETCH(int, width);
        QFETCH(int, height);
        // Null stands for absent in the table, so it is not inserted; the row then tests a missing
        // key and not a stored null.
        ValueMap m;
        if (!w.isNull())
            m.insert("w", w);
        if (!h.isNull())
            m.insert("h", h);
        const auto b = StartingBlock::fromMap(m);
        QCOMPARE(b->w, width);
        QCOMPARE(b->h, height);
    }

    void writing()
    {
        const auto sonar = StartingBlock::fromMap(ValueMap{{"type", "sonar"}, {"paperId", "  "}});
        QCOMPARE(sonar->type, VisitItemType::sonar);
        // The blank paper id was read as unset, so no paperId key is written. Setting one below
        // adds the fourth key.
        QCOMPARE(sonar->toMap().keys(), QStringList({"h", "type", "w"}));
        auto onPaper = *sonar;
        onPaper.paperId = QStringLiteral("paper-a");
        QCOMPARE(onPaper.toMap().size(), 4);
        // A type of the wrong kind becomes other, unlike a numeric paper id, which throws.
        QCOMPARE(StartingBlock::fromMap(ValueMap{{"type", 7}})->type, VisitItemType::other);

        WorkspaceLayout l;
        l.name = QStringLiteral("Wide");
        l.right = PanelState::rail;
        l.view = BoardView::page;
        l.blocks = {onPaper};
        const ValueMap m = l.toMap();
        QCOMPARE(m.value("right"), Value("rail"));
        QCOMPARE(m.value("view"), Value("page"));
        // The left width was not set above, so the default of 250 is written out explicitly.
        QCOMPARE(m.value("leftWidth"), Value(250.0));
        const auto back = WorkspaceLayout::fromMap(m);
        QCOMPARE(back->blocks.first().paperId, std::optional<QString>("paper-a"));
        QCOMPARE(back->right, PanelState::rail);
    }
};

ORVANE_TEST(WorkspaceLayoutTest)
#include "workspace_layout_test.moc"
