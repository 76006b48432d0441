/*
 * Checks the catalogue of interface texts in four languages, both as a table walked by key index
 * and through its typed accessors. Most tests are data-driven: a _data function lists rows of
 * language code and key, index or expected text, and Qt Test runs the function of the same name
 * once for each row. The rows carry indexes and names instead of catalogue objects, so a key added
 * to the table gets the general checks with no edit here. Texts with arguments go through
 * CatalogueTable::invoke, which takes the arguments as strings, so one loop can fill texts of any
 * signature.
 */
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "l10n/catalogue_table.h"
#include "l10n/day_names.h"
#include "l10n/locale_provider.h"
#include "l10n/toolkit_translation.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace l10n;

namespace {

// The result is dereferenced unchecked, so the code must be one the provider has a catalogue for.
// Callers keep the reference for a whole test.
const AppStrings& catalogue(const QString& code)
{
    return *LocaleProvider::catalogueFor(code);
}

// Gives -1 for an unknown name; argumentEdgeCases turns that into a failure naming the key before
// the index reaches invoke.
int keyNamed(const QString& name)
{
    for (int k = 0; k < CatalogueTable::keyCount(); ++k)
        if (name == QLatin1String(CatalogueTable::keyName(k)))
            return k;
    return -1;
}

// A code added here gets rows in every test that loops over this list; identity, argumentEdgeCases
// and labels write their codes out by hand and need their own rows.
const QStringList kCodes = {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("ckb"), QStringLiteral("ku")};

// Texts given verbatim with Eastern Arabic-Indic digits in the right-to-left languages.
const QStringList kVerbatimEasternDigits = {QStringLiteral("invalidPhone"), QStringLiteral("passwordTooShort"),
    QStringLiteral("payMonthlyHint"), QStringLiteral("daysLate"), QStringLiteral("setDefault"),
    QStringLiteral("valueLimitError")};

// A key takes arguments when an entry of functions() refers to it. Its position in that list is
// not its key index, so the two must not be mixed.
bool isFunction(int key)
{
    const auto functions = CatalogueTable::functions();
    return std::any_of(functions.cbegin(), functions.cend(),
        [key](const CatalogueTable::FunctionInfo& f) { return int(f.key) == key; });
}

// Two ranges, because Unicode has the Arabic-Indic digits (U+0660 on) and the extended ones used
// for Persian and its neighbours (U+06F0 on) as separate characters that can look alike. One such
// digit anywhere in the text is enough.
bool hasEasternDigit(const QString& text)
{
    static const QRegularExpression eastern(QStringLiteral("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]"));
    return text.contains(eastern);
}

} // namespace

class AppStringsTest : public QObject {
    Q_OBJECT
    // Rows of language code and index into the catalogue's texts with arguments.
    static void everyTextWithArgumentsInEveryLanguage()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("function");
        // The second column is the position in functions(), not a key: the tests read the entry
        // back with at(function) and take the key from it. The row is tagged with the code and key
        // name, such as "ckb daysLate", so a failure names its text.
        const auto functions = CatalogueTable::functions();
        for (const QString& code : kCodes)
            for (int f = 0; f < functions.size(); ++f)
                QTest::addRow("%s %s", qPrintable(code), CatalogueTable::keyName(int(functions[f].key))) << code << f;
    }

private slots:
    void everyText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("key");
        for (const QString& code : kCodes)
            for (int k = 0; k < CatalogueTable::keyCount(); ++k)
                QTest::addRow("%s %s", qPrintable(code), CatalogueTable::keyName(k)) << code << k;
    }
    void everyText()
    {
        QFETCH(QString, code);
        QFETCH(int, key);
        const AppStrings& s = catalogue(code);
        // For a text with arguments this is the unfilled template, braces included, which is why
        // the brace check below leaves those keys out.
        const QString text = s.text(TextKey(key));
        QVERIFY2(!text.trimmed().isEmpty(), "empty text");
        // A negative target means the key is no alias. Otherwise it is the index of another key,
        // whose text in the same language has to be identical.
        const int target = CatalogueTable::aliasTarget(key);
        if (target >= 0)
            QCOMPARE(text, s.text(TextKey(target)));
        // Only digits written into the catalogue are seen here; the ones that arguments bring in
        // are checked in argumentsPlacedOnce.
        if (!kVerbatimEasternDigits.contains(QLatin1String(CatalogueTable::keyName(key))))
            QVERIFY2(!hasEasternDigit(text), qPrintable(text));
        QVERIFY2(!text.contains(u'\t'), "tab inside a text");
        // A text is shown as it is unless its arguments fill it (checked below): no brace may be left in it,
        // but for the hint that lists the message templates' tokens as words.
        if (!isFunction(key) && QLatin1String(CatalogueTable::keyName(key)) != QLatin1String("messageWordingHint"))
            QVERIFY2(!text.contains(u'{'), qPrintable(text));
    }

    // Every text with arguments, in every language and for every count form, leaves no brace once filled.
    void argumentsFillEveryPlaceholder_data() { everyTextWithArgumentsInEveryLanguage(); }
    void argumentsFillEveryPlaceholder()
    {
        QFETCH(QString, code);
        QFETCH(int, function);
        const auto info = CatalogueTable::functions().at(function);
        // 1, 2, 3, 11 and 100 reach the five Arabic count forms in turn, and 0 shares the form of
        // 100 (see arabicCounts). All integer arguments of a text get the same count. The filler
        // "x" holds no brace or bar, so one found in the result came from the template.
        for (const int count : { 0, 1, 2, 3, 11, 100 }) {
            QStringList args;
            for (const auto& argument : info.arguments)
                args << (argument.integer ? QString::number(count) : QStringLiteral("x"));
            const std::optional<QString> result = CatalogueTable::invoke(catalogue(code), int(info.key), args);
            // Must come before the result is read: an empty optional may not be dereferenced.
            QVERIFY(result);
            QVERIFY2(!result->contains(u'{') && !result->contains(u'|'), qPrintable(*result));
        }
    }

    void identity_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("sunday");
        // Qt Test reads a string literal in a row as UTF-8 and stores it as a QString, so it fits
        // the QString columns. The direction is cast to int here and in the test, so its column
        // needs no enum type.
        QTest::newRow("en") << "en" << int(Qt::LeftToRight) << "Mon" << "Sun";
        QTest::newRow("ar") << "ar" << int(Qt::RightToLeft) << "الإثنين" << "الأحد";
        QTest::newRow("ckb") << "ckb" << int(Qt::RightToLeft) << "دووشەممە" << "یەکشەممە";
        QTest::newRow("ku") << "ku" << int(Qt::RightToLeft) << "دوشەمب" << "ئێکشەمب";
    }
    void identity()
    {
        QFETCH(QString, code);
        QFETCH(int, direction);
        QFETCH(QString, monday);
        QFETCH(QString, sunday);
        const AppStrings& s = catalogue(code);
        QCOMPARE(s.localeCode(), code);
        QCOMPARE(int(s.direction()), direction);
        // The week starts on Monday: index 0 is Monday and index 6 is Sunday, an order
        // weekdayShortName relies on too.
        const QStringList days = s.weekdayNamesShort();
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first(), monday);
        QCOMPARE(days.last(), sunday);
        if (code == u"en")
            QCOMPARE(s.appName(), QStringLiteral("Orvane"));
        QVERIFY(s.poweredByHalvex().contains(QLatin1String("Halvex")));
    }

    // Days and months are named from the catalogue in the language's own script (the system locale writes
    // Badini in Latin letters), with Western digits.
    void longDayInTheLanguagesOwnScript_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString& code : kCodes)
            QTest::newRow(qPrintable(code)) << code;
    }

    void longDayInTheLanguagesOwnScript()
    {
        QFETCH(QString, code);
        const AppStrings& s = catalogue(code);
        // English is compared whole. For the others the parts are taken from weekdayName and
        // monthName, so no translation is repeated here, and finding "15" and "2026" as typed
        // proves the digits Western.
        const QString day = longDay(s, QDate(2026, 12, 15));
        if (code == u"en") {
            QCOMPARE(day, QStringLiteral("Tuesday, 15 December 2026"));
            return;
        }
        QVERIFY2(!day.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(day));
        QVERIFY2(day.startsWith(weekdayName(s, QDate(2026, 12, 15))) && day.contains(QStringLiteral(" 15 "))
                     && day.contains(monthName(s, 12)) && day.endsWith(QStringLiteral(" 2026")),
                 qPrintable(day));
        // 14 December 2026 is a Monday and must give the first name. QDate counts Monday as 1
        // while the list counts from 0, so a slip between the two would give Tuesday.
        QCOMPARE(weekdayShortName(s, QDate(2026, 12, 14)), s.weekdayNamesShort().first());
    }

    // Every text with arguments, in every language, holds each argument's value exactly once and in
    // Western digits; values are chosen so that no count form (the one for exactly 1) applies.
    void argumentsPlacedOnce_data() { everyTextWithArgumentsInEveryLanguage(); }
    void argumentsPlacedOnce()
    {
        QFETCH(QString, code);
        QFETCH(int, function);
        const auto info = CatalogueTable::functions().at(function);
        QStringList args;
        // The values differ by position: an integer in first place is 7301, in second place 7312,
        // and a text is «0» or «1». None is part of another, so each can be counted by itself. A
        // thousands separator would break up 7301 and fail the count.
        for (int a = 0; a < info.arguments.size(); ++a)
            args << (info.arguments[a].integer ? QString::number(7301 + a * 11) : QStringLiteral("«%1»").arg(a));
        const auto result = CatalogueTable::invoke(catalogue(code), int(info.key), args);
        QVERIFY(result);
        // A count of 0 means a dropped placeholder, 2 a repeated one.
        for (const QString& value : std::as_const(args))
            QVERIFY2(result->count(value) == 1, qPrintable(*result + QStringLiteral(" / ") + value));
        // No text is exempt here: the Kurdish daysLate has its Eastern digit only in the form for
        // exactly 1, which 7301 does not pick.
        QVERIFY(!hasEasternDigit(*result));
    }

    // The message templates read with their own tokens give the template back, each token once.
    void templatesWithTokens_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString& code : kCodes)
            QTest::newRow(qPrintable(code)) << code;
    }
    void templatesWithTokens()
    {
        QFETCH(QString, code);
        const AppStrings& s = catalogue(code);
        const QString name = QStringLiteral("{name}"), clinic = QStringLiteral("{clinic}");
        const QString date = QStringLiteral("{date}");
        // Each text is paired with the tokens it was given. Filling {name} with "{name}" puts the
        // same characters back, so a token counted once shows that its argument landed in one
        // place.
        const QList<std::pair<QString, QStringList>> filled = {
            {s.yourTurnMessage(name, clinic), {name, clinic}},
            {s.queuedMessage(name, clinic, date), {name, clinic, date}},
            {s.followUpMessageDated(name, clinic, date), {name, clinic, date}},
            {s.rescheduledMessage(name, clinic, date), {name, clinic, date}},
            {s.paymentReminderMessage(name, clinic, QStringLiteral("{amount}")), {name, clinic, "{amount}"}},
            {s.portalAccountMessage(name, clinic, "{link}", "{phone}", "{password}"),
             {name, clinic, "{link}", "{phone}", "{password}"}},
        };
        for (const auto& [text, tokens] : filled)
            for (const QString& token : tokens)
                QVERIFY2(text.count(token) == 1, qPrintable(text));
        // Stronger than counting: the filled text must equal the raw template character for
        // character. The account message must also keep its three line breaks, so four lines, in
        // every language.
        QCOMPARE(s.yourTurnMessage(name, clinic), s.text(TextKey::yourTurnMessage));
        QCOMPARE(s.portalAccountMessage(name, clinic, "{link}", "{phone}", "{password}").count(u'\n'), 3);
    }

    // The texts whose wording depends on a value: by key name, so a missing row fails here as well.
    void argumentEdgeCases_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Codes and keys are plain ASCII, so Latin-1 reads them correctly; the expected text
        // arrives as a QString because it may hold Arabic script.
        auto row = [](const char* name, const char* code, const char* key, QStringList args, const QString& exp) {
            QTest::newRow(name) << QString::fromLatin1(code) << QString::fromLatin1(key) << args << exp;
        };
        row("months en one", "en", "followUpInMonths", {"1"}, "In 1 month");
        row("months en two", "en", "followUpInMonths", {"2"}, "In 2 months");
        // The English days text has a single form, unlike months, so the number goes in as it is,
        // negative ones too.
        row("days en one", "en", "followUpInDays", {"1"}, "In 1 days");
        row("days negative", "en", "followUpInDays", {"-2"}, "In -2 days");
        row("days ckb", "ckb", "followUpInDays", {"7"}, "دوای 7 ڕۆژ");
        // The first argument is the days since the last paid visit, the second the length of the
        // free period. 1 reads "yesterday", 0 or less reads "today" (-4 below), and from 2 on the
        // number is written out.
        row("hint yesterday", "en", "queueFollowUpHint", {"1", "14"},
            "Last paid visit yesterday - free follow-up within 14 days");
        row("hint today", "en", "queueFollowUpHint", {"0", "14"},
            "Last paid visit today - free follow-up within 14 days");
        row("hint negative", "en", "queueFollowUpHint", {"-4", "7"},
            "Last paid visit today - free follow-up within 7 days");
        row("hint days ago", "en", "queueFollowUpHint", {"3", "14"},
            "Last paid visit 3 days ago - free follow-up within 14 days");
        row("hint ar days ago", "ar", "queueFollowUpHint", {"3", "10"},
            "آخر زيارة مدفوعة قبل 3 يوم - المتابعة مجانية خلال 10 يوم");
        row("back to", "en", "backTo", {"Patients"}, "Back to Patients");
        row("back to ku", "ku", "backTo", {"x"}, "ڤەگەڕیان بۆ x");
        row("update body", "en", "updateAvailableBody", {"2.1.0", "2.0.3"},
            "A newer version of Orvane (2.1.0) is available. You are using 2.0.3.");
        row("late en one", "en", "daysLate", {"1"}, "1 day late");
        row("late en two", "en", "daysLate", {"2"}, "2 days late");
        row("late en zero", "en", "daysLate", {"0"}, "0 days late");
        row("late ar one", "ar", "daysLate", {"1"}, "متأخر يوم واحد");
        // The Kurdish form for exactly 1 is fixed wording with an Eastern digit, while 2 is filled
        // in as a Western one. That is why daysLate stands in kVerbatimEasternDigits.
        row("late ckb one", "ckb", "daysLate", {"1"}, "١ ڕۆژ دواکەوتوو");
        row("late ckb two", "ckb", "daysLate", {"2"}, "2 ڕۆژ دواکەوتوو");
        row("late ku one", "ku", "daysLate", {"1"}, "١ رۆژ دەرەنگ");
        row("month of", "en", "monthOf", {"3", "6"}, "Month 3 of 6");
        row("late ar eleven", "ar", "daysLate", { "11" }, "متأخر 11 يوماً");
        row("month of ar", "ar", "monthOf", {"3", "6"}, "الشهر 3 من 6");
        row("more records", "en", "andMoreRecords", {"12"}, "+ 12 more");
        row("records saved one", "en", "backupRecordsSaved", {"1"}, "1 records saved");
        row("uses", "en", "dictionaryUses", {"3"}, "used 3×");
        row("uses ckb", "ckb", "dictionaryUses", {"3"}, "3 جار بەکارهاتووە");
        row("sections one", "en", "formsSections", {"1"}, "1 sections");
        row("tabs one", "en", "wsTabsOpen", {"1"}, "1 open");
        row("spacing unchanged", "en", "wsLineSpacingAmount", {"1.35"}, "Lines 1.35");
        row("text size ckb", "ckb", "wsTextSize", {"14"}, "دەق 14");
        row("text size ku", "ku", "wsTextSize", {"14"}, "دەق 14");
    }
    void argumentEdgeCases()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const int k = keyNamed(key);
        QVERIFY2(k >= 0, qPrintable(QStringLiteral("the table has no row %1").arg(key)));
        // If invoke gives nothing, an empty text is compared; no row expects one, so that fails
        // and shows the wording that was due.
        QCOMPARE(CatalogueTable::invoke(catalogue(code), k, args).value_or(QString()), expected);
    }

    // The toolkit's file and print dialogs read Kurdish in both Kurdish languages, with the catalogue's own
    // words where it has them; English is the toolkit's own. Arabic-script texts carry no shortcut marks.
    void toolkitDialogsInTheInterfaceLanguage()
    {
        // The lookup goes by context and exact source text, so the "&" marks belong in the text
        // asked for even where the translation has none.
        const auto tr
            = [](const char* context, const char* text) { return QCoreApplication::translate(context, text); };
        l10n::useToolkitTranslation(QStringLiteral("ckb"));
        QCOMPARE(tr("QFileDialog", "Look in:"), QStringLiteral("سەیرکردن لە:"));
        QCOMPARE(tr("QFileDialog", "File &name:"), QStringLiteral("ناوی فایل:"));
        QCOMPARE(tr("QPlatformTheme", "Cancel"), catalogue("ckb").cancel());
        l10n::useToolkitTranslation(QStringLiteral("ku"));
        QCOMPARE(tr("QPrintDialog", "Print"), catalogue("ku").print());
        QCOMPARE(tr("QFileDialog", "Show &hidden files"), QStringLiteral("نیشاندانا فایلێن ڤەشارتی"));
        // Comes after both Kurdish languages on purpose: translate returns the source text when it
        // finds no translation, so this shows the earlier one is gone. It also leaves the process
        // in English for later tests.
        l10n::useToolkitTranslation(QStringLiteral("en"));
        QCOMPARE(tr("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    }

    // Arabic counts with a form for one, two, three to ten, eleven to ninety-nine and the rest.
    void arabicCounts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("months");
        QTest::addColumn<QString>("minutes");
        QTest::newRow("0") << 0 << "بعد 0 يوم"
                           << "بعد 0 شهر" << "0 دقيقة";
        QTest::newRow("1") << 1 << "بعد يوم واحد"
                           << "بعد شهر واحد" << "دقيقة واحدة";
        QTest::newRow("2") << 2 << "بعد يومين"
                           << "بعد شهرين" << "دقيقتان";
        QTest::newRow("3") << 3 << "بعد 3 أيام"
                           << "بعد 3 أشهر" << "3 دقائق";
        QTest::newRow("10") << 10 << "بعد 10 أيام"
                            << "بعد 10 أشهر" << "10 دقائق";
        QTest::newRow("11") << 11 << "بعد 11 يوماً"
                            << "بعد 11 شهراً" << "11 دقيقة";
        QTest::newRow("14") << 14 << "بعد 14 يوماً"
                            << "بعد 14 شهراً" << "14 دقيقة";
        // The form follows the last two digits: 100 ends in 00 and takes the singular like 0,
        // while 103 ends in 03 and takes the plural of 3 to 10.
        QTest::newRow("100") << 100 << "بعد 100 يوم"
                             << "بعد 100 شهر" << "100 دقيقة";
        QTest::newRow("103") << 103 << "بعد 103 أيام"
                             << "بعد 103 أشهر" << "103 دقائق";
    }
    void arabicCounts()
    {
        QFETCH(int, count);
        QFETCH(QString, days);
        QFETCH(QString, months);
        QFETCH(QString, minutes);
        const AppStrings& ar = catalogue("ar");
        QCOMPARE(ar.followUpInDays(count), days);
        QCOMPARE(ar.followUpInMonths(count), months);
        QCOMPARE(ar.minuteCount(count), minutes);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("marital");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expected");
        using O = std::optional<QString>;
        const AppStrings& en = catalogue("en");
        const AppStrings& ku = catalogue("ku");
        QTest::newRow("single") << "en" << true << O("single") << "Single";
        QTest::newRow("capitalised stays") << "en" << true << O("Single") << "Single";
        QTest::newRow("widowed ku") << "ku" << true << O("widowed") << "بێ ژن مای";
        // An unknown marital status is shown as stored, in any language, and an absent one as an
        // empty text. Visit kinds differ: absent or unknown both read as an ordinary visit.
        QTest::newRow("other unchanged") << "ar" << true << O("engaged") << "engaged";
        QTest::newRow("absent marital") << "en" << true << O() << "";
        QTest::newRow("followup") << "en" << false << O("followup") << en.visitTypeFollowUp();
        QTest::newRow("free") << "ku" << false << O("free") << ku.freeVisitType();
        QTest::newRow("visit") << "en" << false << O("visit") << "Visit";
        QTest::newRow("absent kind") << "en" << false << O() << "Visit";
        // Kinds are matched by exact case, so capitals make this an unknown kind and not a
        // follow-up.
        QTest::newRow("other kind") << "en" << false << O("FOLLOWUP") << "Visit";
    }
    void labels()
    {
        QFETCH(QString, code);
        QFETCH(bool, marital);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        const AppStrings& s = catalogue(code);
        QCOMPARE(marital ? AppStringsLabels::maritalStatusLabel(s, stored) : AppStringsLabels::visitTypeLabel(s, stored),
                 expected);
    }

    // Reading a text hands out the table's own storage: nothing is copied per call.
    void readingSharesStorage()
    {
        const AppStrings& s = catalogue("ckb");
        // Compares addresses, not letters. Both strings live until the comparison ends, so two
        // separately built texts could not share an address; equal pointers mean one shared
        // buffer. constData is used because it never detaches a QString.
        QCOMPARE(s.cancel().constData(), s.cancel().constData());
        QCOMPARE(s.text(TextKey::cancel).constData(), s.cancel().constData());
    }
};

// The class is defined in a .cpp file, so its moc output is included at the end, where the full
// definition is already known.
ORVANE_TEST(AppStringsTest)
#include "app_strings_test.moc"
