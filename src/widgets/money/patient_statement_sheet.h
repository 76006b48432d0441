#pragma once

#include "models/installment_plan.h"
#include "models/payment.h"
#include "models/sale.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/pdf/pdf_service.h"
#include "services/share/share_service.h"
#include "widgets/bottom_sheet.h"
#include "widgets/money/patient_collect_sheet.h"

#include <QCoroTask>
#include <QMap>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// One patient's account: what was charged and paid for visits, procedures and invoices, the open monthly
// plan, and every payment with who took it. Its figures are the printout's own, so the screen and the paper
// never disagree. It only reads.
class PatientStatementSheet : public BottomSheet {
    Q_OBJECT
public:
    enum class State { loading, failed, ready };

    PatientStatementSheet(QWidget* parent, const l10n::AppStrings& strings, cloud::Database database,
                          PatientSheetInput input, bool showProcedures,
                          services::ShareService share = services::ShareService());

    QCoro::Task<void> load();
    QCoro::Task<void> print();

    State state() const { return m_state; }
    const services::PdfStatementFigures& figures() const { return m_figures; }
    // Who took a payment, as the rows show it.
    QString collectorOf(const models::Payment& payment) const;
    // The label and value texts of the summary and the breakdown, in order.
    QList<QPair<QString, QString>> summaryTexts() const { return m_summaryTexts; }
    // Every row's title and subtitle of every section, top to bottom (tests and screenshots).
    QStringList rowTexts() const { return m_rowTexts; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* subtitleLabel() const { return m_subtitle; }

    // The statement's print input from what was loaded (the same values the screen shows).
    services::PdfStatementInput printInput(pdf::PdfPageFormat format) const;

private:
    void build();

    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    PatientSheetInput m_input;
    bool m_showProcedures;
    services::ShareService m_share;

    State m_state = State::loading;
    QList<models::Treatment> m_treatments;
    QList<models::Payment> m_payments;
    QList<models::Sale> m_sales;
    std::optional<models::InstallmentPlan> m_plan;
    QString m_currency = QStringLiteral("IQD");
    QMap<QString, QString> m_staffNames;
    std::optional<int> m_age;
    services::PdfStatementFigures m_figures;
    int m_loadNumber = 0;

    QList<QPair<QString, QString>> m_summaryTexts;
    QStringList m_rowTexts;
    QLabel* m_subtitle;
    QPushButton* m_print;
    QPushButton* m_retry;
    QStackedWidget* m_pages;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
};

// Opens the statement over the calling screen; completes when it closes.
// Without a database, the signed-in clinic's.
QCoro::Task<void> showPatientStatementSheet(QWidget* parent, const l10n::AppStrings& strings, PatientSheetInput input,
                                     std::optional<cloud::Database> database = std::nullopt,
                                     services::ShareService share = services::ShareService());

} // namespace widgets
