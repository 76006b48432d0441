#pragma once

#include "models/installment_plan.h"
#include "widgets/money/collect_dialog_frame.h"

#include <QDateTime>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace widgets {

struct CollectTotalResult {
    double amount = 0; // as typed, never more than the total
    std::optional<int> planMonths; // none: monthly payment off, or nothing left after this payment
    int monthsLeftAfter = 0; // months the open plan would still have (0 without one)

    friend bool operator==(const CollectTotalResult&, const CollectTotalResult&) = default;
};

// How much is taken towards a whole balance, and whether what is left is split over monthly instalments.
// Writes nothing: the caller records the payment and applies the plan choice.
class CollectTotalDialog : public CollectDialogFrame {
    Q_OBJECT
public:
    CollectTotalDialog(const l10n::AppStrings& strings, bool offerMonthly, const QString& currency,
                       const QString& patientName, const std::optional<models::InstallmentPlan>& plan, double total,
                       QWidget* parent = nullptr);

    std::optional<CollectTotalResult> result() const { return m_result; }
    QCheckBox* monthlySwitch() const { return m_monthly; }
    QComboBox* monthsChoice() const { return m_months; }
    QLabel* monthsLabel() const { return m_monthsLabel; }
    QLabel* perMonthLabel() const { return m_perMonth; }
    QLabel* planFinishedLabel() const { return m_finished; }
    QLabel* planStatusLine() const { return m_statusLine; } // nullptr without an open plan

    // The figures of the dialog for a typed value.
    double paidFor(double value) const { return std::min(std::max(value, 0.0), m_total); }
    double leftFor(double value) const { return std::max(0.0, m_total - paidFor(value)); }
    int monthsAfter(double amount) const;
    static double perMonth(double left, int months);

protected:
    void amountChanged() override;
    void collectPressed() override;

private:
    bool planOpen() const;
    int chosenMonths() const;

    std::optional<models::InstallmentPlan> m_plan;
    double m_total;
    bool m_offerMonthly;
    QString m_toCollect;
    QString m_remaining;
    QWidget* m_monthlySection = nullptr;
    QCheckBox* m_monthly = nullptr;
    QWidget* m_monthsRow = nullptr;
    QComboBox* m_months = nullptr;
    QLabel* m_monthsLabel = nullptr;
    QLabel* m_perMonth = nullptr;
    QLabel* m_finished = nullptr;
    QLabel* m_statusLine = nullptr;
    bool m_switchOn = false;
    int m_chosenMonths = 2;
    std::optional<CollectTotalResult> m_result;
};

// The result, or none when cancelled. Whether an open plan is due is read from the clinic clock.
std::optional<CollectTotalResult> showCollectTotalDialog(QWidget* context, const l10n::AppStrings& strings,
                                                         bool offerMonthly, const QString& currency,
                                                         const QString& patientName,
                                                         const std::optional<models::InstallmentPlan>& plan,
                                                         double total);

} // namespace widgets
