/*
 * Opens a modal dialog per data row and deletes its parent while the dialog is still running. The
 * rows wrap the different ask and pick calls in one function type that reduces their answers to
 * true or false, so a single test body serves them all. That body arms a hook for the next dialog,
 * makes the blocking call, and afterwards checks that the dialog did open, that the parent is gone
 * and that no answer came back.
 */
#include "l10n/locale_provider.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/date_range_picker_dialog.h"
#include "widgets/queue/desk_price_dialog.h"
#include "widgets/time_picker_dialog.h"

#include <QPointer>
#include <QTest>
#include <functional>

namespace ts = testing_support;

// Opens a dialog under parent; true when it answered something.
using OwnedDialogOpen = std::function<bool(QWidget* parent, const l10n::AppStrings& s)>;

// A modal dialog's parent can be deleted while the dialog is open (a page switch, a sign-out): the dialog goes
// with it, the caller gets no answer, and nothing is freed twice.
class OwnedDialogTest : public QObject {
    Q_OBJECT

private slots:
    void parentDeletedWhileOpen_data()
    {
        QTest::addColumn<OwnedDialogOpen>("open");
        // The lambda is wrapped explicitly because a row's value must have exactly the column's
        // type, and a bare lambda has a type of its own.
        QTest::newRow("confirmation") << OwnedDialogOpen([](QWidget* parent, const l10n::AppStrings& s) {
            return widgets::ConfirmDialog::ask(
                parent, s.delete_(), s.deleteVisitConfirm(), s.cancel(), s.delete_(), s.direction());
        });
        QTest::newRow("date") << OwnedDialogOpen([](QWidget* parent, const l10n::AppStrings& s) {
            return widgets::DatePickerDialog::pick(
                parent, s, { s.recordDate(), QDate(2026, 12, 16), QDate(2026, 1, 1), QDate(2026, 12, 31), false, {} })
                .has_value();
        });
        QTest::newRow("time") << OwnedDialogOpen([](QWidget* parent, const l10n::AppStrings& s) {
            return widgets::TimePickerDialog::pick(parent, s, s.ok(), QTime(9, 30)).has_value();
        });
        QTest::newRow("date range") << OwnedDialogOpen([](QWidget* parent, const l10n::AppStrings& s) {
            const services::DateRange week { QDate(2026, 12, 14).startOfDay(), QDate(2026, 12, 20).startOfDay() };
            return widgets::DateRangePickerDialog::pick(parent, s, week).has_value();
        });
        QTest::newRow("desk price") << OwnedDialogOpen([](QWidget* parent, const l10n::AppStrings& s) {
            return widgets::DeskPriceDialog::ask(parent, s, { QStringLiteral("Visit"), QStringLiteral("IQD"), 25000 })
                .has_value();
        });
    }
    void parentDeletedWhileOpen()
    {
        QFETCH(OwnedDialogOpen, open);
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        // QPointer turns null once the widget is deleted, which the check after the call relies
        // on. The hook's timer does the deleting, so no delete follows here.
        QPointer<QWidget> parent = new QWidget;
        parent->show();
        bool opened = false;
        ts::onNextDialog<QDialog>([&opened, parent](QDialog*) {
            opened = true;
            // The zero delay moves the delete to a later turn of the event loop, after this hook
            // has returned, instead of deleting the parent inside the hook's own call.
            QTimer::singleShot(0, [parent] { delete parent.data(); });
        });
        const bool answered = open(parent, s);
        QVERIFY(opened);
        QVERIFY(!parent);
        QVERIFY(!answered);
    }
};

ORVANE_TEST(OwnedDialogTest)
#include "owned_dialog_test.moc"
