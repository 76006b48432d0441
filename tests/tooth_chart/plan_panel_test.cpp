// The treatment plan panel on a test clinic with the real services, in both editions: each action a person
// takes from the panel, with the books checked after it (procedures' paid amounts = payment shares, and the
// account recomputed from the procedures). Runs on the embedded backend and, as tooth_chart_postgres, on a
// database server.
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "services/money/pricing_service.h"
#include "services/share/share_service.h"
#include "services/treatments/tooth_chart_service.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "tooth_test_support.h"
#include "utils/text_direction.h"
#include "widgets/confirm_dialog.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_legend.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using testing_support::onNextDialog;
using widgets::TreatmentPlanPanel;

using namespace toothtest;

namespace {

// Prints nothing: answers as if the print dialog was cancelled.
class SilentPrintHost final : public services::PrintHost {
public:
    int asked = 0;
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString, pdf::PdfPageFormat) override
    {
        ++asked;
        co_return std::nullopt;
    }
    QCoro::Task<void> print(QByteArray, services::PrintChoice, QString) override { co_return; }
};

int paymentCount(cloud::Database db, const QString& patientId)
{
    const cloud::Query query
        = db.collection(QStringLiteral("payments")).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId);
    return int(cloudtest::await(query.get()).docs().size());
}

// Picks the catalogue entry with that code in the next procedure picker.
void pickCode(const QString& code)
{
    onNextDialog<QDialog>([code](QDialog* dialog) {
        auto* picker = dialog->findChild<widgets::QuickProcedurePicker*>();
        const QList<models::DentalProcedure> shown = picker ? picker->shown() : QList<models::DentalProcedure> {};
        for (int row = 0; row < shown.size(); ++row) {
            if (shown[row].code == code) {
                picker->choose(row);
                return;
            }
        }
        dialog->reject();
    });
}

} // namespace

class PlanPanelTest : public QObject {
    Q_OBJECT

    cloud::Database m_db;
    std::shared_ptr<SilentPrintHost> m_print = std::make_shared<SilentPrintHost>();

    std::unique_ptr<TreatmentPlanPanel> openPanel(const QString& patientId, bool sessionMode = false)
    {
        widgets::TreatmentPlanInputs inputs;
        inputs.patientId = patientId;
        inputs.patientName = QStringLiteral("Layla Hassan");
        inputs.doctorId = QStringLiteral("doc-1");
        inputs.doctorName = QStringLiteral("Dr Salim");
        inputs.sessionMode = sessionMode;
        if (sessionMode)
            inputs.visitId = QStringLiteral("visit-1");
        auto panel = std::make_unique<TreatmentPlanPanel>(m_db, english(), inputs);
        panel->resize(900, 700);
        return panel;
    }

    models::Treatment put(const QString& patientId, const QString& spec)
    {
        const models::Treatment t = moneytest::putTreatment(m_db, patientId, spec);
        testing_support::waitFor(services::TreatmentService(m_db).refreshAccount(patientId, QStringLiteral("IQD")));
        return t;
    }

private slots:
    void initTestCase()
    {
        m_db = moneytest::clinicApp(cloud::CloudApp::defaultName(), {}, QStringLiteral("doctor")).database();
        services::ShareService::setDefaultPrintHost(m_print);
    }
    void cleanupTestCase()
    {
        services::ShareService::setDefaultPrintHost(nullptr);
        Vertical::setCurrent(AppVertical::medical);
    }
    void cleanup() { m_db.setSimulatedFailure(std::nullopt); }

    void actions_data()
    {
        QTest::addColumn<bool>("dental");
        for (bool dental : { false, true }) {
            const QString edition = dental ? QStringLiteral("dental") : QStringLiteral("medical");
            QTest::newRow(qPrintable(edition)) << dental;
        }
    }
    // One patient taken through every action, the ledger checked after each.
    void actions()
    {
        QFETCH(bool, dental);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        // A medical clinic offers only the procedures it set up.
        models::DentalProcedure filling;
        filling.code = QStringLiteral("amalgam_filling");
        filling.name = QStringLiteral("Amalgam filling");
        filling.defaultPrice = 30;
        const cloud::ValueMap catalogue { { QStringLiteral("items"), cloud::ValueList { filling.toMap() } } };
        testing_support::waitFor(m_db.doc(QStringLiteral("clinic_settings/dental_procedures")).set(catalogue));
        services::TreatmentService::clearCatalogCache();
        const QString pid = moneytest::newPatientId();
        const models::Treatment paid = put(pid, QStringLiteral("composite_filling 12.5 0 5 completed 0"));
        auto panel = openPanel(pid);
        // Read again before the first answer is in (the record's followers on a slow server; here when the
        // first read has not answered at once): what comes is the first answer, no change to tell the record.
        QSignalSpy changedEarly(panel.get(), &TreatmentPlanPanel::changed);
        testing_support::waitFor(panel->reload());
        QCOMPARE(changedEarly.size(), 0);
        QVERIFY(!panel->loading());
        QCOMPARE(panel->treatments().size(), 1);
        QCOMPARE(panel->tileTexts(paid).mid(0, 2),
            (QStringList { QStringLiteral("composite_filling"), english().treatmentCompleted() }));
        QVERIFY(panel->tileTexts(paid).contains(
            english().toCollect() + QLatin1Char(' ') + utils::isolatedLtr(QStringLiteral("8 IQD"))));
        QCOMPARE(panel->tileButtons(paid), (QStringList { "collect", "edit", "delete" }));
        QCOMPARE(panel->addButton()->isVisibleTo(panel.get()), !dental);
        VERIFY_LEDGER(m_db, pid);

        // Add: by tooth in the dental edition, from the quick picker in the medical one.
        QSignalSpy touched(panel.get(), &TreatmentPlanPanel::touched);
        QSignalSpy changed(panel.get(), &TreatmentPlanPanel::changed);
        if (dental) {
            pickCode(QStringLiteral("amalgam_filling"));
            testing_support::waitFor(panel->chooseForTooth(36));
        } else {
            pickCode(QStringLiteral("amalgam_filling"));
            testing_support::waitFor(panel->quickAdd());
        }
        QCOMPARE(panel->treatments().size(), 2);
        QCOMPARE(touched.size(), 1);
        QVERIFY(changed.size() >= 1);
        const models::Treatment added = panel->treatments().first();
        QCOMPARE(added.procedureCode, QStringLiteral("amalgam_filling"));
        QCOMPARE(added.status, models::TreatmentStatus::completed);
        QCOMPARE(added.toothNumbers, dental ? QList<int> { 36 } : QList<int> {});
        QCOMPARE(added.doctorId, std::optional<QString>(QStringLiteral("doc-1")));
        QVERIFY(!panel->busy());
        VERIFY_LEDGER(m_db, pid);
        // Read again with nothing changed: nothing to tell the record.
        changed.clear();
        testing_support::waitFor(panel->reload());
        QCOMPARE(changed.size(), 0);

        // An edit saved unchanged writes nothing and asks nothing: 12.5 stays 12.5.
        QString shownPrice;
        onNextDialog<widgets::AddTreatmentDialog>([&shownPrice](widgets::AddTreatmentDialog* dialog) {
            shownPrice = dialog->priceField()->text();
            dialog->saveButton()->click();
        });
        testing_support::waitFor(
            panel->edit(paid)); // a confirmation here would hold the edit open until the guard closes it
        QCOMPARE(shownPrice, QStringLiteral("12.5"));
        QCOMPARE(moneytest::readTreatment(m_db, pid, paid.id).paidAmount, 5.0);
        QCOMPARE(paymentCount(m_db, pid), 1);

        // A changed price on a paid procedure lists the receipt first; Cancel changes nothing.
        QString asked;
        onNextDialog<widgets::AddTreatmentDialog>([&asked](widgets::AddTreatmentDialog* dialog) {
            dialog->priceField()->setText(QStringLiteral("20"));
            onNextDialog<widgets::ConfirmDialog>([&asked](widgets::ConfirmDialog* c) {
                for (QLabel* label : c->findChildren<QLabel*>())
                    asked += label->text();
                c->cancelButton()->click();
            });
            dialog->saveButton()->click();
        });
        testing_support::waitFor(panel->edit(paid));
        QVERIFY2(asked.contains(english().receiptsToDelete()), qPrintable(asked));
        QVERIFY(asked.contains(QStringLiteral("5 IQD")));
        QCOMPARE(moneytest::readTreatment(m_db, pid, paid.id).price, 12.5);
        QCOMPARE(paymentCount(m_db, pid), 1);
        VERIFY_LEDGER(m_db, pid);

        // Confirmed: the receipt goes and the money is owed again.
        onNextDialog<widgets::AddTreatmentDialog>([](widgets::AddTreatmentDialog* dialog) {
            dialog->priceField()->setText(QStringLiteral("20"));
            onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* c) { c->confirmButton()->click(); });
            dialog->saveButton()->click();
        });
        testing_support::waitFor(panel->edit(paid));
        const models::Treatment revised = moneytest::readTreatment(m_db, pid, paid.id);
        QCOMPARE(revised.price, 20.0);
        QCOMPARE(revised.paidAmount, 0.0);
        QCOMPARE(paymentCount(m_db, pid), 0);
        VERIFY_LEDGER(m_db, pid);

        // Collect part of it; the receipt is offered (and declined).
        onNextDialog<widgets::CollectPaymentDialog>([](widgets::CollectPaymentDialog* dialog) {
            dialog->amountEdit()->setText(QStringLiteral("7"));
            onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* offer) { offer->cancelButton()->click(); });
            dialog->collectButton()->click();
        });
        testing_support::waitFor(panel->collect(revised));
        QCOMPARE(moneytest::readTreatment(m_db, pid, paid.id).paidAmount, 7.0);
        QCOMPARE(paymentCount(m_db, pid), 1);
        VERIFY_LEDGER(m_db, pid);

        // Delete the added one.
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* c) { c->confirmButton()->click(); });
        testing_support::waitFor(panel->remove(added));
        QCOMPARE(panel->treatments().size(), 1);
        VERIFY_LEDGER(m_db, pid);
        // Account tiles from the procedures: estimate 20, completed 20, paid 7, outstanding 13.
        const QList<QPair<QString, QString>> tiles = panel->summaryTiles();
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(utils::withoutDirectionMarks(tiles[2].second), QStringLiteral("7 IQD"));
        QCOMPARE(utils::withoutDirectionMarks(tiles[3].second), QStringLiteral("13 IQD"));
    }

    // A patient switch while the first load is still running shows only the second patient's procedures.
    void patientSwitchDuringLoad()
    {
        Vertical::setCurrent(AppVertical::medical);
        const QString first = moneytest::newPatientId();
        const QString second = moneytest::newPatientId();
        put(first, QStringLiteral("consultation 10"));
        put(second, QStringLiteral("cleaning 30"));
        put(second, QStringLiteral("scaling 40"));
        auto panel = openPanel(first);
        widgets::TreatmentPlanInputs inputs = panel->inputs();
        inputs.patientId = second;
        panel->setInputs(inputs);
        QTRY_VERIFY(!panel->loading());
        // The first patient's answer, were it taken, would be in once the same reads asked afterwards are answered.
        const services::TreatmentService service(m_db);
        testing_support::waitFor(service.getTreatments(first));
        testing_support::waitFor(service.getCatalog());
        testing_support::waitFor(services::PricingService(m_db).getPricing());
        QCoreApplication::processEvents();
        QCOMPARE(panel->treatments().size(), 2);
        for (const models::Treatment& t : panel->treatments())
            QCOMPARE(t.patientId, second);
    }

    // Inside a scrolling page the panel is as tall as its content; given a bounded height (a workspace
    // panel) the header stays and the list area scrolls inside it.
    void boundedHeight()
    {
        Vertical::setCurrent(AppVertical::dental);
        const QString pid = moneytest::newPatientId();
        for (int i = 0; i < 12; ++i)
            put(pid, QStringLiteral("scaling 100 0 0 completed %1").arg(i));
        auto panel = openPanel(pid);
        panel->show();
        QTRY_VERIFY(!panel->loading());
        // The rows are laid out a turn after the answer: what follows measures them.
        QTRY_VERIFY(panel->list()->height() > 500);
        QTRY_VERIFY(panel->minimumSizeHint().height() > panel->list()->height());
        const int content = panel->minimumSizeHint().height();

        panel->setBoundedHeight(true);
        panel->resize(900, 500);
        QVERIFY(panel->minimumSizeHint().height() < 500);
        QTRY_VERIFY(panel->listScroll()->verticalScrollBar()->maximum() > 0);
        QVERIFY(panel->historyButton()->isVisible());
        QCOMPARE(panel->historyButton()->mapTo(panel.get(), QPoint(0, 0)).y(), 0);

        panel->setBoundedHeight(false);
        QVERIFY(panel->minimumSizeHint().height() >= content);
        QVERIFY(!panel->listScroll()->isVisible());
    }

    void failedFirstLoadOffersRetry_data()
    {
        QTest::addColumn<bool>("byRetry");
        QTest::newRow("retry") << true;
        QTest::newRow("read again by the record") << false;
    }
    // A first load that failed says so and offers to try again. The answer then, of the retry or of the
    // record's own read again (its followers), is the first shown: no change to tell the record.
    void failedFirstLoadOffersRetry()
    {
        QFETCH(bool, byRetry);
        Vertical::setCurrent(AppVertical::medical);
        const QString pid = moneytest::newPatientId();
        put(pid, QStringLiteral("consultation 10"));
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        auto panel = openPanel(pid);
        QTRY_VERIFY(panel->failed());
        QVERIFY(panel->retryButton()->isVisibleTo(panel.get()));
        m_db.setSimulatedFailure(std::nullopt);
        QSignalSpy changed(panel.get(), &TreatmentPlanPanel::changed);
        if (byRetry)
            panel->retryButton()->click();
        else
            testing_support::waitFor(panel->reload());
        QTRY_VERIFY(!panel->loading() && !panel->failed());
        QCOMPARE(panel->treatments().size(), 1);
        QCOMPARE(changed.size(), 0);
    }

    // Another window charting a tooth appears on the panel's chart.
    void chartFollowsOtherWindows()
    {
        Vertical::setCurrent(AppVertical::dental);
        const QString pid = moneytest::newPatientId();
        auto panel = openPanel(pid);
        QTRY_VERIFY(!panel->loading());
        cloud::CloudApp& other = cloudtest::freshApp(QStringLiteral("second-window"), m_db.projectId());
        models::ToothRecord crown;
        crown.status = models::ToothStatus::crown;
        testing_support::waitFor(services::ToothChartService(other.database()).saveTooth(pid, 16, crown));
        QTRY_COMPARE_WITH_TIMEOUT(panel->chart()[16].status, models::ToothStatus::crown, 10000);
        QTRY_VERIFY(panel->legend()->isVisibleTo(panel.get()));
        cloud::CloudApp::deleteApp(QStringLiteral("second-window"));
    }

    // Read-only: no add buttons, no tile buttons, no chart taps.
    void readOnly()
    {
        Vertical::setCurrent(AppVertical::dental);
        const QString pid = moneytest::newPatientId();
        const models::Treatment t = put(pid, QStringLiteral("composite_filling 100 0 40 completed 0"));
        widgets::TreatmentPlanInputs inputs;
        inputs.patientId = pid;
        inputs.readOnly = true;
        TreatmentPlanPanel panel(m_db, english(), inputs);
        QTRY_VERIFY(!panel.loading());
        QVERIFY(panel.tileButtons(t).isEmpty());
        QVERIFY(!panel.generalButton()->isVisibleTo(&panel));
        QVERIFY(!panel.hintLabel()->isVisibleTo(&panel));
        QVERIFY(!panel.charts()->permanentChart()->tappable());
        QVERIFY(!panel.addButton()->isVisibleTo(&panel));
    }
};

ORVANE_TEST(PlanPanelTest)
#include "plan_panel_test.moc"
