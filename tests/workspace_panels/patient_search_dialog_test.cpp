/*
 * Checks the dialog that finds a patient, or registers one, from the workspace. Text typed in the
 * field goes to a search controller, which answers a single character from the list it read at the
 * start and queries for longer text after a pause. The tests watch that controller through its
 * counters: page reads, limit and generation. The dialog ends with a patient chosen from the list,
 * with the one that registration returns, or with none.
 */
#include "l10n/app_strings.h"
#include "patient_screens/patient_screens_clinic.h"
#include "support/dialogs.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/workspace/patient_search_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using widgets::PatientSearchController;
using widgets::PatientSearchDialog;

class PatientSearchDialogTest : public QObject {
    Q_OBJECT
    testing_support::PatientScreensClinic m_clinic;
    l10n::AppStringsEn m_en;

private slots:
    void init() { m_clinic.open(); }
    void cleanup() { m_clinic.close(); }

    // One character shows the cached starting list at once; two search after the pause; Enter at once and only
    // once; exactly 10 answers offer more, and typing resets the limit.
    void startingListSearchAndMore()
    {
        // There are 24 patients, more than the starting list shows, so the 12 expected below is
        // the list's own size and not the size of the clinic.
        m_clinic.addNumbered("Zed", 14);
        m_clinic.addNumbered("Amal", 10);
        PatientSearchDialog dialog(m_en, services::PatientService(m_clinic.db));
        PatientSearchController* search = dialog.controller();
        QTRY_VERIFY(!search->isLoading());
        QCOMPARE(search->model()->patients().size(), 12);
        QVERIFY(!search->model()->hasMoreRow());
        QCOMPARE(search->pageReads(), 1);

        // A single letter starts no pause, so there is nothing pending to wait for.
        dialog.searchField()->setText("a");
        QVERIFY(!search->isRefreshPending());
        QTRY_VERIFY(!search->isLoading());
        QCOMPARE(search->pageReads(), 1); // cached: no query

        // Two letters do start the pause. Return then takes the pending search over, which is why
        // the flag drops right after the key.
        dialog.searchField()->setText("am");
        QVERIFY(search->isRefreshPending());
        QTest::keyClick(dialog.searchField(), Qt::Key_Return);
        QVERIFY(!search->isRefreshPending());
        QTRY_VERIFY(!search->isLoading());
        QCOMPARE(search->model()->patients().size(), 10);
        // Ten found with a limit of ten means there may be others, although here Amal has exactly
        // ten.
        QVERIFY(search->hasMoreResults());
        // The number is noted and compared after the events have run; a second search for the same
        // text would show as a change.
        const int generation = search->generation();
        // The pause's search was taken by the key: none is left to come, and none came.
        QVERIFY(!search->isRefreshPending());
        testing_support::drainEvents();
        QCOMPARE(search->generation(), generation);

        search->requestMore();
        QTRY_VERIFY(!search->isLoading() && !search->isLoadingMore());
        // The limit goes from 10 to 70. The ten Amals do not fill it, so the offer of more goes
        // away.
        QCOMPARE(search->limit(), 70);
        QVERIFY(!search->hasMoreResults());
        dialog.searchField()->setText("ama");
        QCOMPARE(search->limit(), 10);

        // Back to one character: the starting list, without more, even after a search that had it.
        dialog.searchField()->setText("z");
        QTRY_VERIFY(!search->isLoading());
        QVERIFY(!search->model()->hasMoreRow());
        // Still the one read from the opening: going back to a single letter is served from
        // memory.
        QCOMPARE(search->pageReads(), 1);
    }

    void choosingAPatientOrRegisteringOne()
    {
        const models::Patient sara = m_clinic.add("Sara Ali", "");
        {
            PatientSearchDialog dialog(m_en, services::PatientService(m_clinic.db));
            QTRY_VERIFY(!dialog.controller()->isLoading());
            // Row 0 can only be Sara, the one patient in this clinic.
            dialog.choose(0);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosen()->id, sara.id);
        }
        // Add Patient: whatever registration reports, nothing when it registered nobody.
        QWidget caller;
        int asked = 0;
        // Must be set before the dialog opens, because the call below returns only when the dialog
        // has closed. It serves one dialog, so it is set again for the second.
        testing_support::onNextDialog<PatientSearchDialog>(
            [](PatientSearchDialog* d) { d->addPatientButton()->click(); });
        // The last argument stands in for the registration screen. Its empty answer must come out
        // as no patient, and the count shows that it was asked once.
        const auto none = widgets::showPatientSearchDialog(&caller, m_en, Qt::LeftToRight,
                                                           services::PatientService(m_clinic.db),
                                                           [&asked](QWidget*) -> std::optional<models::Patient> {
                                                               ++asked;
                                                               return std::nullopt;
                                                           });
        QVERIFY(!none);
        QCOMPARE(asked, 1);
        testing_support::onNextDialog<PatientSearchDialog>(
            [](PatientSearchDialog* d) { d->addPatientButton()->click(); });
        const auto added = widgets::showPatientSearchDialog(
            &caller, m_en, Qt::LeftToRight, services::PatientService(m_clinic.db),
            [&sara](QWidget*) -> std::optional<models::Patient> { return sara; });
        // The patient from registration is returned directly, without being picked from the list.
        QCOMPARE(added->id, sara.id);
    }

    // Tab from the search goes through the patients found, then to Add Patient, then to Cancel.
    void tabFromTheSearchReachesAddPatientBeforeCancel()
    {
        // Gives the list a row, so that the Tab key has a found patient to stop at.
        m_clinic.add("Sara Ali", "");
        PatientSearchDialog dialog(m_en, services::PatientService(m_clinic.db));
        dialog.show();
        // Keys go to the focus widget, and there is one only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_VERIFY(!dialog.controller()->isLoading());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.searchField()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("patientSearchList"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.addPatientButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* next = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(next);
        QCOMPARE(next->text(), m_en.cancel());
    }
};

ORVANE_TEST(PatientSearchDialogTest)
#include "patient_search_dialog_test.moc"
