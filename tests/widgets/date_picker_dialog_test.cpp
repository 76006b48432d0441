#include "l10n/locale_provider.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using widgets::DatePickerDialog;
using widgets::DatePickerOptions;

// The one calendar dialog: its words come from the catalogue whatever the toolkit's locale, it stays inside
// its limits, and the year list and the caller's extra row work with it.
class DatePickerDialogTest : public QObject {
    Q_OBJECT

private slots:
    void speaksTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const auto& [code, strings] : l10n::LocaleProvider::supportedLocales())
            QTest::newRow(qPrintable(code)) << code;
    }
    void speaksTheInterfaceLanguage()
    {
        QFETCH(QString, code);
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(code);
        theme::AppTheme::apply(theme::AppTheme::themeFor(code));
        DatePickerDialog dialog(s, {s.recordDate(), QDate(2026, 12, 15), QDate(2026, 1, 1), QDate(2026, 12, 31), false, {}});
        dialog.resize(420, 460);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.layoutDirection(), s.direction());
        // The week starts on Saturday; the catalogue lists the days Monday first.
        const QStringList days = s.weekdayNamesShort();
        QCOMPARE(dialog.weekdayHeader(), QStringList({days[5], days[6], days[0], days[1], days[2], days[3], days[4]}));
        QCOMPARE(dialog.monthLabel()->text(), QStringLiteral("12/2026"));
        QCOMPARE(dialog.okButton()->text(), s.ok());
        bool cancelFromCatalogue = false;
        for (const QPushButton* button : dialog.findChildren<QPushButton*>())
            cancelFromCatalogue = cancelFromCatalogue || button->text() == s.cancel();
        QVERIFY(cancelFromCatalogue);

        const QDir folder(QDir::current().filePath(QStringLiteral("screenshots/widgets")));
        QDir().mkpath(folder.path());
        QTest::qWait(50);
        QVERIFY(dialog.grab().save(folder.filePath(QStringLiteral("date_picker_%1.png").arg(code))));
    }

    void staysInsideItsLimits()
    {
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        // An initial day past the last one opens on the last.
        DatePickerDialog dialog(s, {{}, QDate(2027, 3, 1), QDate(2026, 11, 20), QDate(2026, 12, 31), false, {}});
        QCOMPARE(dialog.selectedDate(), QDate(2026, 12, 31));
        auto* next = dialog.findChild<QToolButton*>(QStringLiteral("nextMonth"));
        auto* previous = dialog.findChild<QToolButton*>(QStringLiteral("previousMonth"));
        QVERIFY(!next->isEnabled());
        previous->click();
        QCOMPARE(dialog.monthLabel()->text(), QStringLiteral("11/2026"));
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
    }

    void yearListAndExtraRow()
    {
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ar"));
        DatePickerDialog dialog(s, {s.dateOfBirth(), QDate(1988, 2, 29), QDate(1900, 1, 1), QDate(2026, 12, 15), true, s.save()});
        QVERIFY(dialog.yearBox());
        QCOMPARE(dialog.okButton()->text(), s.save());
        // From 29 February to a year without one: the last day of that February.
        dialog.yearBox()->setCurrentIndex(dialog.yearBox()->findData(1990));
        QCOMPARE(dialog.selectedDate(), QDate(1990, 2, 28));
        QCOMPARE(dialog.monthLabel()->text(), QStringLiteral("02/1990"));
        // Paging the calendar moves the year list along.
        dialog.calendar()->setCurrentPage(1991, 1);
        QCOMPARE(dialog.yearBox()->currentData().toInt(), 1991);

        auto* time = new QTimeEdit(QTime(9, 30));
        dialog.addBelowCalendar(time);
        QCOMPARE(time->parent(), &dialog);
        QVERIFY(time->geometry().isValid());
    }
};

ORVANE_TEST(DatePickerDialogTest)
#include "date_picker_dialog_test.moc"
