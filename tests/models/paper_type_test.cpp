/*
 * Checks which papers a clinic can put on a visit and which one a saved item is shown on. The
 * built-in list depends on the edition and the referral switch, paperFor picks a sheet from it or
 * from the clinic's own papers, and readClinicPapers cleans the stored custom list. Default sizes,
 * equality and hashing are covered last. Some tests change process-wide settings, which cleanup
 * restores.
 */
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "models/paper_type.h"
#include "support/test_registry.h"

#include <QSet>
#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {
// Keeps the list order, so callers can check both the contents and the sequence.
QStringList ids(const QList<PaperType>& papers)
{
    QStringList out;
    for (const PaperType& p : papers)
        out << p.id;
    return out;
}
} // namespace

class PaperTypeTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each test, also after a failed one. Without it, the dental edition
    // set in one test would leak into the next, which expects medical papers.
    void cleanup()
    {
        Vertical::setCurrent(AppVertical::medical);
        ClinicFeatures::referralsEnabled = false;
    }

    void builtInListFollowsEditionAndSwitch()
    {
        // The first argument selects the dental edition and the second adds the referral paper.
        // Called without arguments, the function takes both from the global settings: 15 dental
        // papers plus the referral make the 16 expected below.
        const QStringList dental = ids(builtInPapers(true, false));
        QCOMPARE(dental.size(), 15);
        QCOMPARE(dental.mid(0, 5), QStringList({"note", "medicine", "test", "xray", "other"}));
        QVERIFY(dental.contains("tooth-chart") && !dental.contains("paper-referral"));
        const QStringList medical = ids(builtInPapers(false, true));
        QCOMPARE(medical.size(), 17);
        QCOMPARE(medical.mid(0, 2), QStringList({"summary", "note"}));
        QVERIFY(medical.contains("sonar") && medical.contains("paper-referral") && !medical.contains("tooth-chart"));

        Vertical::setCurrent(AppVertical::dental);
        ClinicFeatures::referralsEnabled = true;
        QCOMPARE(builtInPapers().size(), 16);
    }

    void papersOfSavedItems()
    {
        QCOMPARE(paperFor(VisitItemType::medicine).id, QStringLiteral("medicine"));
        // A blank paper id counts as none, so the item type picks the sheet.
        QCOMPARE(paperFor(VisitItemType::note, {.paperId = QStringLiteral("  ")}).id, QStringLiteral("note"));
        Vertical::setCurrent(AppVertical::dental);
        // The dental list has no sonar sheet, so the item borrows "other". Its own type must
        // survive, or the item would be taken for a different kind.
        const PaperType sonar = paperFor(VisitItemType::sonar);
        QCOMPARE(sonar.id, QStringLiteral("other"));
        QCOMPARE(sonar.itemType, VisitItemType::sonar);
        QVERIFY(!sonar.custom);

        // This id matches no paper, as when a clinic has removed one. The name saved with the
        // item, trimmed, is enough to rebuild a custom text paper.
        const PaperType gone = paperFor(VisitItemType::other, {.paperId = QStringLiteral("paper-x"),
                                                               .paperName = QStringLiteral("  Eye notes ")});
        QCOMPARE(gone.name, QStringLiteral("Eye notes"));
        QVERIFY(gone.custom);
        QCOMPARE(gone.content, PaperContent::text);
        QCOMPARE(paperFor(VisitItemType::other, {.paperId = QStringLiteral("vitals")}).content, PaperContent::vitals);
    }

    void clinicPaperOverBuiltIn()
    {
        const PaperType progress{"note", VisitItemType::other, "Progress", PaperContent::text, true, std::nullopt};
        // A clinic paper with a built-in id renames that sheet but takes over its item type:
        // progress says other, the result says note. The size changes as well, from the note's 6
        // by 12 to 8 by 6.
        const PaperType merged = paperFor(VisitItemType::note, {.custom = {progress}, .paperId = QStringLiteral("note")});
        QCOMPARE(merged.itemType, VisitItemType::note);
        QCOMPARE(merged.content, PaperContent::text);
        QCOMPARE(merged.name, QStringLiteral("Progress"));
        QVERIFY(merged.custom);
        QCOMPARE(merged.defaultSize(), (BlockSize{8, 6}));

        PaperType allergyPanel = progress;
        allergyPanel.content = PaperContent::allergies;
        const PaperType panel = mergeClinicPaper(allergyPanel, builtInPapers(false, false).at(1));
        QCOMPARE(panel.content, PaperContent::allergies);
        QVERIFY(panel.isPanel());
        QCOMPARE(PaperType::contentKey(panel.content), std::optional<QString>("allergies"));
        // Vitals has no key for clinic papers, which fits the stored "vitals" below being read as
        // plain text.
        QVERIFY(!PaperType::contentKey(PaperContent::vitals));
    }

    void storedClinicPapers()
    {
        // Blanks are collapsed first, giving 39 letters, one blank and "bcd", 43 characters. A cut
        // at 40 then ends on the blank, and trimming leaves the 39 letters expected below.
        const QString longName = QString(39, QLatin1Char('a')) + QStringLiteral("  bcd");
        const auto papers = readClinicPapers(ValueList{
            ValueMap{{"id", " paper-a "}, {"name", " Eye   notes "}, {"content", "vitals"}},
            ValueMap{{"id", "paper-a"}, {"name", "Again"}},
            ValueMap{{"id", "paper-b"}, {"name", "  "}},
            ValueMap{{"id", "paper-c"}, {"name", longName}, {"content", "referral"}},
            "not a map"});
        // The first paper with an id wins, so "Again" is dropped. A blank name or an element that
        // is not a map is skipped without failing the rest of the list.
        QCOMPARE(ids(papers), QStringList({"paper-a", "paper-c"}));
        QCOMPARE(papers.at(0).name, QStringLiteral("Eye notes"));
        QCOMPARE(papers.at(0).content, PaperContent::text);
        QCOMPARE(papers.at(1).name, QString(39, QLatin1Char('a')));
        QCOMPARE(papers.at(1).content, PaperContent::referral);
        QCOMPARE(clinicPaperMap(papers.at(1)).value("content"), Value("referral"));
        // Text is the default content and is not written.
        QVERIFY(!clinicPaperMap(papers.at(0)).contains("content"));
        ValueList many;
        for (int i = 0; i < 70; ++i)
            many << Value(ValueMap{{"id", QStringLiteral("p%1").arg(i)}, {"name", "n"}});
        // Of 70 valid papers 60 are kept, so a longer stored list is shortened on reading.
        QCOMPARE(readClinicPapers(many).size(), 60);
    }

    void sizesAndIdentity()
    {
        const auto papers = builtInPapers(false, true);
        auto byId = [&](const QString& id) {
            for (const PaperType& p : papers)
                if (p.id == id)
                    return p;
            return PaperType{};
        };
        QCOMPARE(byId("summary").defaultSize(), (BlockSize{8, 12}));
        QCOMPARE(byId("note").defaultSize(), (BlockSize{6, 12}));
        QCOMPARE(byId("medicine").defaultSize(), (BlockSize{9, 7}));
        QCOMPARE(byId("handwriting").defaultSize(), (BlockSize{16, 12}));
        QCOMPARE(byId("paper-referral").defaultSize(), (BlockSize{8, 6}));
        // An empty form is enough for the large size. Once the form is gone, the paper falls back
        // to 8 by 6 although its content is still form.
        PaperType formPaper{"form-x", VisitItemType::other, "X", PaperContent::form, true, ClinicForm{}};
        QCOMPARE(formPaper.defaultSize(), (BlockSize{18, 12}));
        formPaper.form.reset();
        QCOMPARE(formPaper.defaultSize(), (BlockSize{8, 6}));

        QVERIFY(isPhoneHandwritingPaper(byId("other")));
        QVERIFY(isPhoneHandwritingPaper(byId("handwriting")));
        // The id alone does not decide: the same sheet marked as custom no longer counts.
        PaperType renamedOther = byId("other");
        renamedOther.custom = true;
        QVERIFY(!isPhoneHandwritingPaper(renamedOther));

        PaperType a = byId("note");
        PaperType b = a;
        b.name = "Other name";
        // Equality ignores the name, and the hash has to ignore it too, or the set below would
        // hold two elements.
        QVERIFY(a == b);
        QCOMPARE(QSet<PaperType>({a, b}).size(), 1);
    }
};

ORVANE_TEST(PaperTypeTest)
#include "paper_type_test.moc"
