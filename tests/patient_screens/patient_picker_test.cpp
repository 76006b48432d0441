/*
 * Checks how a patient is found and chosen in the picker dialog, by mouse and by keyboard. Typed
 * text goes to the controller, which waits for a pause, reads from the patient service and fills
 * the model behind the list; a last row may offer to load more. Most tests open the dialog on a
 * seeded clinic and wait until the controller is idle before they look at the rows. One drives the
 * controller alone, through a subclass that holds answers back, to fix the order in which they
 * arrive.
 */
#include "patient_screens_clinic.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/patients/patient_picker_dialog.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>

using widgets::PatientListController;
using widgets::PatientListModel;
using widgets::PatientPickerDialog;
namespace ts = testing_support;

// Holds each search's answer until the test lets it go, as a server far away is late.
class PatientSearchWithLateAnswers : public PatientListController {
    Q_OBJECT
public:
    explicit PatientSearchWithLateAnswers(services::PatientService service)
        : PatientListController(std::move(service), OnFailure::KeepRows, QStringLiteral("[test]"))
    {
    }
    // The records are mutable because readSearch() is const and still has to write them.
    mutable QStringList asked;
    // Filled together with asked, so the same index gives a query and its time.
    mutable QList<qint64> askedAtMs; // by sinceLastKey
    // Counts the answers let go, including one that the controller then drops, so a test can tell
    // "arrived and ignored" from "not arrived yet".
    mutable int answered = 0;
    // Must be running before a search is asked, since readSearch() takes its time from it.
    QElapsedTimer sinceLastKey;
    bool holdAnswers = true;

    // The flag goes down before the signal: searches already waiting are woken by the signal, and
    // one whose read ends later sees the flag and does not wait. With the flag still up, that one
    // would wait for a signal that has already passed.
    void releaseAnswers()
    {
        holdAnswers = false;
        emit answersReleased();
    }

signals:
    void answersReleased();

protected:
    // Notes the query before the first co_await, so asked shows when a search was started and not
    // when it was answered. The query is taken by value, which keeps it alive in the coroutine
    // while it is suspended.
    QCoro::Task<QList<models::Patient>> readSearch(QString query, int limit) const override
    {
        asked.append(query);
        askedAtMs.append(sinceLastKey.elapsed());
        QCoro::Task<QList<models::Patient>> read = PatientListController::readSearch(query, limit);
        // The real read is finished before the answer is held, so just its delivery is late and
        // the rows are real ones.
        QList<models::Patient> answer = co_await std::move(read);
        if (holdAnswers) {
            // The method is const, but the wait for the signal is set up on a non-const object.
            auto* self = const_cast<PatientSearchWithLateAnswers*>(this);
            co_await qCoro(self, &PatientSearchWithLateAnswers::answersReleased);
        }
        ++answered;
        co_return answer;
    }
};

class PatientPickerTest : public QObject {
    Q_OBJECT
    ts::PatientScreensClinic m_clinic;

    // The pending flag covers the pause after a key, when nothing is loading yet. Without it a
    // wait right after typing would end at once, with the old rows still in the list.
    static bool settled(const PatientPickerDialog& picker)
    {
        const PatientListController* c = picker.controller();
        return !c->isLoading() && !c->isLoadingMore() && !c->isRefreshPending();
    }
    // Names in Latin, Arabic and Kurdish script, with phones that begin with 750, 770, 780 and
    // 751, so that a short prefix is enough to single out one patient.
    void seedSearchRegistry()
    {
        m_clinic.add(QStringLiteral("Alpha Bravo Charlie"), QStringLiteral("7501234567"));
        m_clinic.add(QStringLiteral("محمد علي حسن"), QStringLiteral("7709998888"));
        m_clinic.add(QStringLiteral("ئاراس کەریم"), QStringLiteral("7801234000"));
        m_clinic.add(QStringLiteral("Zana Omer"), QStringLiteral("7512223333"));
    }

private slots:
    void init() { m_clinic.open(); }
    void cleanup() { m_clinic.close(); }

    void browsesPagesByNameAndLoadsMore()
    {
        // Three more than the first page of 50. The numbers are padded with zeros, so the order by
        // name is also the order by number.
        m_clinic.addNumbered(QStringLiteral("Patient"), 53);
        PatientPickerDialog picker(QStringLiteral("Pick"), m_clinic.strings());
        picker.show();
        QTRY_VERIFY(settled(picker));
        const PatientListModel* model = picker.controller()->model();
        QCOMPARE(model->patients().size(), 50);
        QCOMPARE(model->patients().first().fullName, QStringLiteral("Patient 001"));
        QVERIFY(model->hasMoreRow());

        // The more row stands after the patients, so it is the last row of the model: index 50
        // while 50 patients are loaded.
        ts::PatientScreensClinic::clickRow(picker.listView(), model->rowCount() - 1);
        QTRY_VERIFY(settled(picker));
        QCOMPARE(model->patients().size(), 53);
        QCOMPARE(model->patients().last().fullName, QStringLiteral("Patient 053"));
        QVERIFY(!model->hasMoreRow());
        QVERIFY(picker.isVisible()); // the more row is not a patient
    }

    void searchFindsNamePartsAndPhoneForms_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("arabic later word") << QStringLiteral("علي") << QStringList{QStringLiteral("محمد علي حسن")};
        // The typed text runs across a space: the whole first word and the first letter of the
        // second.
        QTest::newRow("arabic name start") << QStringLiteral("محمد ع") << QStringList{QStringLiteral("محمد علي حسن")};
        QTest::newRow("kurdish word prefix") << QStringLiteral("کەر") << QStringList{QStringLiteral("ئاراس کەریم")};
        QTest::newRow("latin any case") << QStringLiteral("bRAvo") << QStringList{QStringLiteral("Alpha Bravo Charlie")};
        // The phones are stored without the leading 0, so "07501" has to search for 7501. That
        // finds 7501234567 and leaves out 7512223333.
        QTest::newRow("phone with leading 0") << QStringLiteral("07501") << QStringList{QStringLiteral("Alpha Bravo Charlie")};
        QTest::newRow("national phone") << QStringLiteral("751") << QStringList{QStringLiteral("Zana Omer")};
        // The country prefix 00964 is dropped and 770 remains, the start of 7709998888.
        QTest::newRow("phone with 00964") << QStringLiteral("00964770") << QStringList{QStringLiteral("محمد علي حسن")};
        QTest::newRow("no match") << QStringLiteral("xyz") << QStringList{};
    }
    void searchFindsNamePartsAndPhoneForms()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        seedSearchRegistry();
        PatientPickerDialog picker(QStringLiteral("Pick"), m_clinic.strings());
        picker.show();
        QTRY_VERIFY(settled(picker));
        ts::PatientScreensClinic::typeText(picker.searchField(), typed);
        // The search must be pending as soon as the text is in. Otherwise the wait below could end
        // on the full list from the opening.
        QVERIFY(picker.controller()->isRefreshPending());
        QTRY_VERIFY(settled(picker));
        QCOMPARE(ts::PatientScreensClinic::shownNames(picker.listView()->model()), expected);
        // The text for an empty list has to show for "xyz" and stay hidden for the rows that find
        // somebody.
        QCOMPARE(picker.showsEmptyText(), expected.isEmpty());
    }

    void typingAsksOnceAfterTheLastKeyAndDropsOlderAnswers()
    {
        seedSearchRegistry();
        PatientSearchWithLateAnswers controller(services::PatientService(m_clinic.db));
        controller.start();
        QTRY_VERIFY(!controller.isLoading());
        QStringList shown;
        // Connected after the first listing has arrived, so shown holds one entry for each later
        // reset, with the names joined by a bar.
        connect(controller.model(), &QAbstractItemModel::modelReset, this,
                [&] { shown.append(ts::PatientScreensClinic::shownNames(controller.model()).join(QLatin1Char('|'))); });

        // Three quick keys ask once, 450 ms after the last (a timer may end up to 5% early).
        controller.sinceLastKey.start();
        for (const QString& typed : {QStringLiteral("z"), QStringLiteral("za"), QStringLiteral("zan")})
            controller.setQuery(typed);
        // Started again after the last key, because the pause is counted from there and not from
        // the first.
        controller.sinceLastKey.start();
        // The list of queries just grows, so a search for "z" or "za" would keep it from ever
        // being equal and the wait would fail.
        QTRY_COMPARE(controller.asked, QStringList{QStringLiteral("zan")});
        // For a pause of 450 ms the least time accepted is 405 ms, which leaves more room than the
        // timer's 5%.
        QVERIFY2(controller.askedAtMs.first() >= PatientListController::kDebounceMs * 9 / 10,
            qPrintable(QString::number(controller.askedAtMs.first())));
        QVERIFY(controller.isLoading());
        // The answer for "zan" is still on its way when the field changes: it is never shown.
        controller.setQuery(QStringLiteral("alpha"));
        // Lets the "zan" answer go while "alpha" is the current query. The search for "alpha"
        // itself is not held, as the flag is already down.
        controller.releaseAnswers();
        QTRY_VERIFY(!controller.isLoading() && !controller.isRefreshPending());
        // Both answers must have been let go before shown is compared. With one still on its way,
        // a single entry would not prove that "zan" was dropped.
        QTRY_COMPARE(controller.answered, 2);
        QCOMPARE(controller.asked, (QStringList{QStringLiteral("zan"), QStringLiteral("alpha")}));
        QCOMPARE(shown, QStringList{QStringLiteral("Alpha Bravo Charlie")});
    }

    void searchWithExactlyTheLimitOffersMoreResults()
    {
        m_clinic.addNumbered(QStringLiteral("Sara"), 12);
        PatientPickerDialog picker(QStringLiteral("Pick"), m_clinic.strings());
        picker.show();
        QTRY_VERIFY(settled(picker));
        QTest::keyClicks(picker.searchField(), QStringLiteral("sara"));
        QTRY_VERIFY(settled(picker));
        const PatientListModel* model = picker.controller()->model();
        // Ten of the twelve matches came back, as many as were asked for. A full answer cannot
        // tell whether there are more, so the more row is offered.
        QCOMPARE(model->patients().size(), 10);
        QVERIFY(model->hasMoreRow());
        ts::PatientScreensClinic::clickRow(picker.listView(), model->rowCount() - 1);
        QTRY_VERIFY(settled(picker));
        // The click raises the limit and searches again. Twelve matches are fewer than 70, so the
        // answer is known to be complete and the more row goes.
        QCOMPARE(picker.controller()->limit(), 70);
        QCOMPARE(model->patients().size(), 12);
        QVERIFY(!model->hasMoreRow());
    }

    void pickAnswersTheClickedPatientOrNone()
    {
        seedSearchRegistry();
        QWidget host;
        host.show();
        // The handler is set up first because pick() does not return until the dialog has been
        // answered.
        ts::onNextDialog<PatientPickerDialog>([](PatientPickerDialog* picker) {
            QTRY_VERIFY(settled(*picker));
            // A search still running when the row is clicked changes nothing.
            QTest::keyClicks(picker->searchField(), QStringLiteral("zz"));
            // The search for "zz" is still in its pause, so the list holds the four seeded
            // patients by name. The Latin names come first, which makes Zana Omer row 1.
            ts::PatientScreensClinic::clickRow(picker->listView(), 1);
        });
        const std::optional<models::Patient> chosen = PatientPickerDialog::pick(&host, QStringLiteral("Pick"), m_clinic.strings());
        QVERIFY(chosen);
        QCOMPARE(chosen->fullName, QStringLiteral("Zana Omer"));
        QVERIFY(!chosen->id.isEmpty());

        // Escape is sent without waiting for the list, and pick() must then return no patient.
        ts::onNextDialog<PatientPickerDialog>([](PatientPickerDialog* picker) {
            QTest::keyClick(picker->searchField(), Qt::Key_Escape);
        });
        QVERIFY(!PatientPickerDialog::pick(&host, QStringLiteral("Pick"), m_clinic.strings()));
    }

    // From the keyboard alone: Down and Up mark a row while the typing stays in the field, Enter takes the marked
    // row; a search that found one patient is taken by Enter without marking.
    void keysMarkAndTakeAPatient()
    {
        seedSearchRegistry();
        QWidget host;
        host.show();
        // Lives outside the handler, since the name is noted while the dialog is open and compared
        // after pick() has returned.
        QString marked;
        ts::onNextDialog<PatientPickerDialog>([&marked](PatientPickerDialog* picker) {
            QTRY_VERIFY(settled(*picker));
            // The field has the focus once the dialog's window is the active one, which a busy machine tells late.
            QVERIFY(QTest::qWaitForWindowActive(picker));
            QVERIFY(picker->searchField()->hasFocus());
            QTest::keyClick(picker->searchField(), Qt::Key_Return); // four shown, none marked: nothing taken
            QVERIFY(picker->isVisible());
            // With nothing marked the first Down goes to row 0, the next two to rows 1 and 2, and
            // Up goes back to row 1.
            for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up })
                QTest::keyClick(picker->searchField(), key);
            QVERIFY(picker->searchField()->hasFocus());
            QCOMPARE(picker->listView()->currentIndex().row(), 1);
            // Read from the model before Enter closes the dialog, so the check compares the marked
            // row with the answer and does not depend on the sort order.
            marked = picker->controller()->model()->patientAt(1).fullName;
            QTest::keyClick(picker->searchField(), Qt::Key_Return);
        });
        std::optional<models::Patient> chosen
            = PatientPickerDialog::pick(&host, QStringLiteral("Pick"), m_clinic.strings());
        QVERIFY(chosen);
        QCOMPARE(chosen->fullName, marked);
        QVERIFY(!marked.isEmpty());

        ts::onNextDialog<PatientPickerDialog>([](PatientPickerDialog* picker) {
            QTRY_VERIFY(settled(*picker));
            QTest::keyClicks(picker->searchField(), QStringLiteral("bravo"));
            // Enter has to wait for the search. Pressed earlier, it would meet four patients with
            // none marked, take nothing and leave the dialog open.
            QTRY_VERIFY(!picker->controller()->isRefreshPending() && settled(*picker));
            QTest::keyClick(picker->searchField(), Qt::Key_Return);
        });
        chosen = PatientPickerDialog::pick(&host, QStringLiteral("Pick"), m_clinic.strings());
        QVERIFY(chosen);
        QCOMPARE(chosen->fullName, QStringLiteral("Alpha Bravo Charlie"));
    }
};

ORVANE_TEST(PatientPickerTest)
#include "patient_picker_test.moc"
