#pragma once

#include "models/app_user.h"
#include "models/dental_account.h"
#include "models/dental_procedure.h"
#include "models/installment_plan.h"
#include "models/patient.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/appointments/booking_service.h"
#include "services/share/share_service.h"
#include "services/treatments/treatment_service.h"
#include "screens/procedures/checkout_success_dialog.h"
#include "widgets/money/collect_total_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace widgets {
class DentalProcedureCatalog;
class LoadFailedView;
} // namespace widgets

namespace screens {

// One line of the cart: a catalogue procedure with its price and tooth, held only in memory until a checkout
// stores it. Its document id is drawn when it is added, so a retried checkout stores the same procedure.
struct CheckoutLine {
    models::DentalProcedure procedure;
    double unitPrice = 0;
    std::optional<int> tooth;
    QString treatmentId;
};

// The checkout page for procedures: a patient is picked, procedures from the clinic's catalogue go into a cart,
// and the cart is settled with the patient's older unpaid procedures in one step (pay in full, pay part, or
// save only) through the treatment service's one checkout transaction. Users who may not build a cart see the
// patient's balance and collect through the collect sheet.
class QuickProcedureScreen : public QWidget {
    Q_OBJECT
public:
    QuickProcedureScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                         services::ShareService share = services::ShareService(), QWidget* parent = nullptr);
    ~QuickProcedureScreen() override;

    // ---- state, for the page and its tests ----
    bool isLoading() const { return m_loading; }
    bool isBalanceLoading() const { return m_balanceLoading; }
    bool balanceFailed() const { return m_balanceFailed; }
    bool isBusy() const { return m_busy; }
    bool canCreate() const;
    std::optional<QString> doctorId() const;
    const std::optional<models::Patient>& patient() const { return m_patient; }
    const QList<CheckoutLine>& cart() const { return m_cart; }
    const QList<models::Treatment>& unpaid() const { return m_unpaid; }
    const QList<models::Treatment>& treatments() const { return m_treatments; }
    const std::optional<models::InstallmentPlan>& plan() const { return m_plan; }
    const QList<models::DentalProcedure>& catalog() const { return m_catalog; }
    QString currency() const { return m_currency; }
    std::optional<int> chosenTooth() const { return m_chosenTooth; }
    bool childTeeth() const { return m_childTeeth; }
    bool isWide() const { return m_wide; }
    bool doctorsLoaded() const { return m_doctorsLoaded; }
    // The payment id the cart's next checkout attempt uses (drawn by the first attempt).
    std::optional<QString> pendingPaymentId() const { return m_checkoutPaymentId; }
    void setDoctorsForTesting(const QList<models::AppUser>& doctors);

    double cartTotal() const;
    double oldTotal() const;
    double combinedTotal() const { return oldTotal() + cartTotal(); }
    // The unpaid procedures of earlier days, oldest first (today's stay with today's saved ones).
    QList<models::Treatment> oldLines() const;
    QList<models::Treatment> savedToday() const;
    QList<models::DentalProcedure> matchingProcedures() const;

    QPushButton* saveOnlyButton() const { return m_saveOnly; }
    QPushButton* payPartButton() const { return m_payPart; }
    QPushButton* payFullButton() const { return m_payFull; }
    QPushButton* collectButton() const { return m_collect; }
    QLabel* collectBalance() const { return m_collectBalance; }
    QLineEdit* searchField() const { return m_search; }

    // Whether a workspace of that size gets the wide layout (catalogue and cart side by side).
    static bool wideFor(QSize workspace, bool dental, bool alerts);
    // The starting text of the price dialog: no decimals for a whole number, else exactly two.
    static QString priceText(double price);

    // ---- what the controls do (the tests drive these) ----
    QCoro::Task<void> selectPatient(models::Patient patient);
    QCoro::Task<void> changePatient();
    QCoro::Task<void> loadBalance();
    void setSearch(const QString& text);
    void setChosenTooth(std::optional<int> tooth);
    void addProcedure(const models::DentalProcedure& procedure);
    void setLinePrice(int index, double price);
    void setLineTooth(int index, std::optional<int> tooth);
    void removeLine(int index);
    QCoro::Task<void> editPrice(int index);
    QCoro::Task<void> editTooth(int index);
    QCoro::Task<void> deleteSaved(models::Treatment treatment);
    QCoro::Task<void> editSaved(models::Treatment treatment);
    QCoro::Task<void> showSavedHistory();
    QCoro::Task<void> collectExisting();
    QCoro::Task<void> payFull();
    QCoro::Task<void> payPart();
    QCoro::Task<void> saveOnly();
    QCoro::Task<void> checkout(double amount, std::optional<widgets::CollectTotalResult> choice = std::nullopt);

    // The next-visit steps of the success dialog.
    QCoro::Task<std::optional<std::pair<QDate, QString>>> scheduleNext(models::Patient patient, QString doctorId);
    QCoro::Task<std::optional<QDate>> editNextSchedule(QString bookingId, QDate date);
    QCoro::Task<bool> cancelNextSchedule(QString bookingId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const l10n::AppStrings& strings() const;
    QCoro::Task<void> load();
    QCoro::Task<void> loadDoctorCount();
    QCoro::Task<std::optional<std::pair<QString, QString>>> workingDoctor();
    QCoro::Task<bool> mayChangePatient();
    QCoro::Task<void> choosePatient();
    QCoro::Task<void> applyPlanChoice(widgets::CollectTotalResult choice, services::QuickCheckoutResult result,
                                      models::Patient patient, std::optional<models::InstallmentPlan> loadedPlan);
    QCoro::Task<void> printReceipt(services::QuickCheckoutResult result, models::Patient patient);
    QCoro::Task<void> confirmAndDelete(models::Treatment treatment);
    QCoro::Task<bool> confirmSavedChange(models::Treatment treatment, bool deleting);
    void clearPatientData();
    void buildFrame();
    void refresh();
    void refreshPatientControl();
    void refreshCatalog();
    void refreshCart();
    void refreshButtons();
    void relayout();
    // The catalogue's part of the width both panels share in the wide layout.
    int catalogueShare(int shared) const;
    QWidget* cartLineRow(const CheckoutLine& line, int index);
    QWidget* savedLineRow(const models::Treatment& treatment);
    QWidget* oldLineRow(const models::Treatment& treatment);
    QWidget* emptyCard(const QString& icon, const QString& text);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    services::TreatmentService m_treatmentService;
    services::BookingService m_bookings;
    services::ShareService m_share;

    QList<models::DentalProcedure> m_catalog;
    QList<CheckoutLine> m_cart;
    QList<models::Treatment> m_unpaid;
    QList<models::Treatment> m_treatments;
    models::ToothChart m_chart;
    std::optional<models::Patient> m_patient;
    models::DentalAccount m_account;
    std::optional<models::InstallmentPlan> m_plan;
    QString m_currency = QStringLiteral("IQD");
    QString m_searchText;
    std::optional<int> m_chosenTooth;
    bool m_childTeeth = false;
    bool m_loading = true;
    bool m_balanceLoading = false;
    bool m_balanceFailed = false;
    bool m_busy = false;
    QList<models::AppUser> m_doctors;
    bool m_doctorsLoaded = false;
    // The payment id of the cart's checkout: kept across retries until a checkout returns or the patient
    // changes, so a checkout whose commit went unanswered is never stored twice.
    std::optional<QString> m_checkoutPaymentId;
    bool m_wide = true;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_workspace = nullptr;
    // Laid over the workspace while no patient is chosen: the workspace shows through it, faded.
    QWidget* m_veil = nullptr;
    QPushButton* m_patientButton = nullptr;
    QPushButton* m_patientStrip = nullptr;
    QVBoxLayout* m_alertsSlot = nullptr;
    QBoxLayout* m_panels = nullptr;
    QScrollArea* m_narrowScroll = nullptr;
    QWidget* m_panelsHost = nullptr;
    QWidget* m_catalogPanel = nullptr;
    QWidget* m_cartPanel = nullptr;
    QWidget* m_collectionCard = nullptr;
    QLineEdit* m_search = nullptr;
    widgets::DentalProcedureCatalog* m_dentalCatalog = nullptr;
    QWidget* m_tilesHost = nullptr;
    QScrollArea* m_tilesScroll = nullptr;
    QVBoxLayout* m_cartBody = nullptr;
    QScrollArea* m_cartScroll = nullptr;
    QPushButton* m_pastButton = nullptr;
    QLabel* m_sessionTotal = nullptr;
    QLabel* m_outstandingTotal = nullptr;
    QLabel* m_combined = nullptr;
    QPushButton* m_saveOnly = nullptr;
    QPushButton* m_payPart = nullptr;
    QPushButton* m_payFull = nullptr;
    QLabel* m_collectBalance = nullptr;
    QPushButton* m_collect = nullptr;
    widgets::LoadFailedView* m_balanceFailure = nullptr;
    widgets::LoadFailedView* m_collectFailure = nullptr;
    QWidget* m_alerts = nullptr;
};

} // namespace screens
