#include "l10n/locale_provider.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using widgets::DatePickerDialog;
using widgets::DatePickerOptions;

namespace {

// Types as a keyboard does, one key event a letter, in any script (the toolkit's own helper takes Latin only).
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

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
        testing_support::settle(&dialog);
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

    // A day typed into the picker (a follow-up, a booking, the desk's day), from the keyboard alone: the field has
    // the focus when the dialog opens; Enter takes a day read in the shown form, in any digits, and moves the
    // calendar to it; a text that is no day, or a day outside the limits, keeps the dialog open with its reason.
    void typedDays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("taken"); // invalid: refused
        QTest::addColumn<bool>("outOfRange");
        QTest::newRow("shown form") << QStringLiteral("20/12/2026") << QDate(2026, 12, 20) << false;
        QTest::newRow("one-digit day and month") << QStringLiteral("3-1-2027") << QDate(2027, 1, 3) << false;
        QTest::newRow("Arabic-Indic digits")
            << QStringLiteral("\u0662\u0665/\u0661\u0662/\u0662\u0660\u0662\u0666") << QDate(2026, 12, 25) << false;
        QTest::newRow("year first") << QStringLiteral("2027-02-01") << QDate(2027, 2, 1) << false;
        QTest::newRow("no such day") << QStringLiteral("31/02/2027") << QDate() << false;
        QTest::newRow("two-digit year") << QStringLiteral("20/12/26") << QDate() << false;
        QTest::newRow("words") << QStringLiteral("next week") << QDate() << false;
        QTest::newRow("empty") << QString() << QDate() << false;
        QTest::newRow("before the first day") << QStringLiteral("14/12/2026") << QDate() << true;
        QTest::newRow("after the last day") << QStringLiteral("01/01/2029") << QDate() << true;
    }
    void typedDays()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, taken);
        QFETCH(bool, outOfRange);
        for (const QString& code : { QStringLiteral("ku"), QStringLiteral("en") }) {
            const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(code);
            DatePickerDialog dialog(
                s, { s.followUp(), QDate(2026, 12, 22), QDate(2026, 12, 15), QDate(2028, 12, 14), false, {} });
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(QApplication::focusWidget(), dialog.typedDay()->edit());
            QCOMPARE(dialog.typedDay()->text(), QStringLiteral("22/12/2026"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            typeInto(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (taken.isValid()) {
                QCOMPARE(dialog.result(), int(QDialog::Accepted));
                QCOMPARE(dialog.selectedDate(), taken);
                QCOMPARE(dialog.calendar()->monthShown(), taken.month());
                continue;
            }
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.typedDay()->errorText(),
                outOfRange ? s.dateOutOfRange(QStringLiteral("15/12/2026"), QStringLiteral("14/12/2028"))
                           : s.dateNotRead());
            QCOMPARE(dialog.selectedDate(), QDate(2026, 12, 22));
            // Escape closes it with nothing taken.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    // A day picked on the calendar is the field's text, so Enter takes what the calendar shows.
    void calendarDayIsTheTypedDay()
    {
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ar"));
        DatePickerDialog dialog(s, { {}, QDate(2026, 12, 22), QDate(2026, 12, 15), QDate(2028, 12, 14), false, {} });
        dialog.calendar()->setSelectedDate(QDate(2027, 1, 9));
        QCOMPARE(dialog.typedDay()->text(), QStringLiteral("09/01/2027"));
        dialog.accept();
        QCOMPARE(dialog.selectedDate(), QDate(2027, 1, 9));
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
