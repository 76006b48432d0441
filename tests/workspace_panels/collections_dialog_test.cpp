/*
 * Checks the collections dialog over a throwaway cloud project, with the clock held still so that
 * today and this month mean the same on every run. A test stores its payments first and only then
 * builds the dialog, which starts reading by itself; the test waits until loading ends and
 * compares the labels, the wanted width and the number of reads. Amounts are compared without
 * their direction marks, which the eye does not see but a string comparison does.
 */
#include "l10n/app_strings.h"
#include "models/payment.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/text_direction.h"
#include "widgets/workspace/collections_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using widgets::CollectionsDialog;

namespace {

// Far enough into the month to leave room for an earlier day in it and for a previous month that
// must stay out.
const QDateTime kCollectionsNow(QDate(2026, 3, 10), QTime(11, 0));

models::Payment payment(
    const QString& day, const QString& type, double amount, const QString& patientId, const QString& name)
{
    models::Payment p;
    p.date = day;
    p.type = type;
    p.amount = amount;
    p.patientId = patientId;
    p.patientName = name;
    return p;
}

} // namespace

class CollectionsDialogTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    cloud::Database m_db;
    int m_project = 0;

    // Waits for each write in turn, so that a dialog built afterwards finds all the payments in
    // its first read.
    void store(const QList<models::Payment>& payments)
    {
        for (const models::Payment& p : payments)
            testing_support::waitFor(m_db.collection("payments").doc().set(p.toMap()));
    }

private slots:
    void init()
    {
        utils::Clock::setForTesting([] { return kCollectionsNow; });
        cloud::CloudOptions options;
        // The counter gives each test a project of its own, so payments stored by one are not
        // added into another's totals.
        options.projectId = QStringLiteral("collections-dialog-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
    }
    void cleanup()
    {
        utils::Clock::setForTesting({});
        // The handle is let go before the apps are deleted, so the fixture keeps nothing of the
        // finished project.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void anEmptyMonth()
    {
        CollectionsDialog dialog(m_en, m_db);
        QTRY_VERIFY(!dialog.isLoading());
        QVERIFY(dialog.emptyLabel()->isVisibleTo(&dialog));
        QCOMPARE(utils::withoutDirectionMarks(dialog.totalLabel()->text()), QStringLiteral("0 IQD"));
        QVERIFY(!dialog.partsLabel()->isVisibleTo(&dialog));
        QCOMPARE(dialog.wantedWidth(), CollectionsDialog::kMinWidth);
        dialog.setTodayMode(false);
        QVERIFY(dialog.emptyLabel()->isVisibleTo(&dialog));
    }

    // Today: free revisits count and add no money; unknown types are visit fees; a name without an id in
    // two letter cases is one patient. The chips choose among what was read once.
    void totalsAndModes()
    {
        // Today is 0 + 0 + 5,000 + 20,000 = 25,000. The sale earlier in the month brings the month
        // to 32,000, and the 9,000 of February stays out of both.
        store({ payment("2026-03-10", "revisit_free", 0, "", "Sara Ali"),
            payment("2026-03-10", "revisit_free", 0, "", "sara ali"),
            payment("2026-03-10", "odd_type", 5000, "p1", "Omar"),
            payment("2026-03-10", "treatment", 20000, "p1", "Omar"), payment("2026-03-02", "sale", 7000, "p2", "Lina"),
            payment("2026-02-28", "visit", 9000, "p3", "Old month") });
        CollectionsDialog dialog(m_en, m_db);
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.captionLabel()->text(), m_en.collectedToday());
        QCOMPARE(utils::withoutDirectionMarks(dialog.totalLabel()->text()), QStringLiteral("25,000 IQD"));
        // The odd type's 5,000 appears under visit fees. The free part is a count, not an amount:
        // two rows worth 0 give 2.
        QCOMPARE(utils::withoutDirectionMarks(dialog.partsLabel()->text()),
            m_en.visitFees() + ": 5,000 IQD  \u00B7  " + m_en.procedures() + ": 20,000 IQD  \u00B7  "
                + m_en.freeRevisits() + ": 2");
        QVERIFY(dialog.table());
        const int width = dialog.wantedWidth();

        dialog.monthChip()->click();
        QCOMPARE(dialog.captionLabel()->text(), m_en.collectedThisMonth());
        QCOMPARE(utils::withoutDirectionMarks(dialog.totalLabel()->text()), QStringLiteral("32,000 IQD"));
        // The month holds one more payment than today, yet the wanted width must stay, or the
        // dialog would jump as the chips are used.
        QCOMPARE(dialog.wantedWidth(), width);
        QCOMPARE(dialog.loads(), 1);

        dialog.refreshButton()->click();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.loads(), 2);
    }
};

ORVANE_TEST(CollectionsDialogTest)
#include "collections_dialog_test.moc"
