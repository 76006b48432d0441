/*
 * Checks the list of palettes, the lookup by id and PaletteProvider, which ties together three
 * shared states: the preference store, the current vertical and the static AppColors. Loading
 * applies a palette without a signal, while choosing a different one applies it, saves its id and
 * then signals. Since these states outlive a single test, init removes the saved id and applies
 * the first palette, and cleanup goes back to the medical vertical.
 */
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "platform/storage/preference_store.h"
#include "support/test_environment.h"
#include "support/test_registry.h"
#include "theme/app_palette.h"
#include "theme/palette_provider.h"

#include <QSignalSpy>
#include <QTest>

using theme::AppPalette;
using theme::PaletteProvider;

namespace {

const QString kPaletteKey = QString::fromLatin1(PaletteProvider::kPreferenceKey);

// A function instead of a static reference, so that the store is first reached when a test runs
// and not during static initialisation.
platform::PreferenceStore& store()
{
    return platform::PreferenceStore::instance();
}

} // namespace

class PaletteProviderTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        store().remove(kPaletteKey);
        AppColors::apply(AppPalette::all().first().colors);
    }
    // Runs after a failed test too, so a dental row cannot change the default that the next test
    // sees.
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    void sixPalettesInOrder()
    {
        QStringList ids;
        for (const AppPalette& palette : AppPalette::all())
            ids << palette.id;
        // The order matters beyond the list itself: init applies the first palette, and the checks
        // below take teal from position 2 and dental from the end.
        QCOMPARE(ids, QStringList({ "emerald", "ocean", "teal", "purple", "burgundy", "dental" }));
        const AppPalette& dental = AppPalette::all().last();
        // rgba() puts alpha in the top byte, so an opaque 0x0B4F6C reads as 0xFF0B4F6C.
        QCOMPARE(dental.colors.primary.rgba(), 0xFF0B4F6Cu);
        QCOMPARE(dental.colors.onPrimary.rgba(), 0xFFEAF4F7u);
        QCOMPARE(dental.colors.sidebarHover.rgba(), 0xFF116A8Eu);
        QCOMPARE(AppPalette::all().at(2).colors.onSecondary.rgba(), 0xFF00463Du);
    }

    void labelsInTheSettingsList()
    {
        const l10n::AppStrings& en = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        QStringList labels;
        for (const AppPalette& palette : AppPalette::all())
            labels << palette.label(en);
        // Compared with the catalogue's own texts, so rewording a label does not break the test,
        // while a label attached to the wrong palette does.
        QCOMPARE(labels,
            QStringList({ en.paletteEmerald(), en.paletteOcean(), en.paletteTeal(), en.palettePurple(),
                en.paletteBurgundy(), en.paletteDental() }));
    }

    void paletteById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ocean") << "ocean"
                               << "ocean";
        QTest::newRow("dental") << "dental"
                                << "dental";
        QTest::newRow("burgundy") << "burgundy"
                                  << "burgundy";
        // From here on the rows show that the id must match exactly: another case or a leading
        // blank is as unknown as a made-up id, and falls back to emerald.
        QTest::newRow("unknown") << "sunset"
                                 << "emerald";
        QTest::newRow("empty") << ""
                               << "emerald";
        QTest::newRow("other case") << "Ocean"
                                    << "emerald";
        QTest::newRow("blanks") << " teal"
                                << "emerald";
    }
    void paletteById()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(theme::paletteById(id).id, expected);
    }

    void loadSaved_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("saved"); // empty: nothing saved
        QTest::addColumn<QString>("expected");
        QTest::newRow("medical, nothing saved") << false << ""
                                                << "emerald";
        // The vertical decides only when nothing is saved; in the next rows the saved ocean wins
        // in dental and the saved dental wins in medical.
        QTest::newRow("dental, nothing saved") << true << ""
                                               << "dental";
        QTest::newRow("dental, saved ocean") << true << "ocean"
                                             << "ocean";
        QTest::newRow("medical, saved dental") << false << "dental"
                                               << "dental";
        // An unknown saved id is not treated as nothing saved: it gives emerald, not the dental
        // default of this vertical.
        QTest::newRow("dental, unknown saved id") << true << "sunset"
                                                  << "emerald";
        QTest::newRow("medical, unknown saved id") << false << "sunset"
                                                   << "emerald";
    }
    void loadSaved()
    {
        QFETCH(bool, dental);
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        // Must come before loadSaved, which picks the default from the current vertical.
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        // init has removed the key, so skipping the write really leaves nothing saved, which
        // differs from saving an empty id.
        if (!saved.isEmpty())
            QVERIFY(store().setString(kPaletteKey, saved));
        PaletteProvider provider;
        // The spy is attached before loading, so the count of 0 below shows that loading is
        // silent.
        QSignalSpy changed(&provider, &PaletteProvider::changed);
        provider.loadSaved();
        QCOMPARE(provider.palette().id, expected);
        // The provider's own palette is not enough: the static colours that widgets read must have
        // been switched as well.
        QCOMPARE(AppColors::primary, theme::paletteById(expected).colors.primary);
        QCOMPARE(AppColors::sidebarHover, theme::paletteById(expected).colors.sidebarHover);
        QCOMPARE(changed.count(), 0);
    }

    void unknownIdWhileEmeraldChangesNothing()
    {
        PaletteProvider provider;
        provider.loadSaved();
        QSignalSpy changed(&provider, &PaletteProvider::changed);
        // The unknown id resolves to emerald, which is already current, so there is neither a
        // signal nor a write. A written id would from then on take precedence over the default of
        // the vertical.
        provider.setPalette(QStringLiteral("sunset"));
        QCOMPARE(provider.palette().id, QStringLiteral("emerald"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store().contains(kPaletteKey));
    }

    void unknownIdWhileOceanChoosesEmerald()
    {
        QVERIFY(store().setString(kPaletteKey, QStringLiteral("ocean")));
        PaletteProvider provider;
        provider.loadSaved();
        QSignalSpy changed(&provider, &PaletteProvider::changed);
        // The same unknown id is a real change here, from ocean to emerald. What gets saved is the
        // resolved id, not the text passed in.
        provider.setPalette(QStringLiteral("sunset"));
        QCOMPARE(provider.palette().id, QStringLiteral("emerald"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store().getString(kPaletteKey), std::optional<QString>(QStringLiteral("emerald")));
    }

    void choiceAppliesColoursBeforeListenersAndSurvivesRestart()
    {
        // The dental vertical makes the end of the test meaningful: without a saved choice,
        // loading would give dental and not purple.
        Vertical::setCurrent(AppVertical::dental);
        {
            PaletteProvider provider;
            provider.loadSaved();
            QColor seenByListener;
            // The colour is read inside the listener. If the signal came before the colours were
            // applied, the listener would record the old primary.
            connect(&provider, &PaletteProvider::changed, this, [&] { seenByListener = AppColors::primary; });
            provider.setPalette(QStringLiteral("purple"));
            QCOMPARE(seenByListener, QColor(0x472D66));
            QCOMPARE(AppColors::sidebarBackground, QColor(0x472D66));
            // A fresh spy, so that the first change is not counted with the repeated choice.
            QSignalSpy again(&provider, &PaletteProvider::changed);
            provider.setPalette(QStringLiteral("purple"));
            QCOMPARE(again.count(), 0);
        }
        testing_support::TestEnvironment::simulateRestart();
        // The static colours survive the simulated restart, since the process is the same.
        // Resetting them makes sure that the final colour check is met by loadSaved and not by a
        // leftover.
        AppColors::apply(AppPalette::all().first().colors);
        PaletteProvider next;
        // A new provider starts at emerald even in dental; the store is consulted in loadSaved.
        QCOMPARE(next.palette().id, QStringLiteral("emerald"));
        next.loadSaved();
        QCOMPARE(next.palette().id, QStringLiteral("purple"));
        QCOMPARE(AppColors::primary, QColor(0x472D66));
    }
};

ORVANE_TEST(PaletteProviderTest)
#include "palette_provider_test.moc"
