#pragma once

#include "models/treatment.h"
#include "widgets/money/collect_dialog_frame.h"

#include <optional>

namespace widgets {

// How much is taken for one procedure. Writes nothing: the caller records the payment.
class CollectPaymentDialog : public CollectDialogFrame {
    Q_OBJECT
public:
    CollectPaymentDialog(const l10n::AppStrings& strings, bool canEditAmount, const QString& currency,
                         const QString& patientName, const models::Treatment& treatment, QWidget* parent = nullptr);

    std::optional<double> result() const { return m_result; }
    // The label/value lines shown above the field, in order.
    QList<QPair<QString, QString>> lines() const { return m_lines; }

protected:
    void amountChanged() override;
    void collectPressed() override;

private:
    QString m_toCollectText;
    double m_outstanding;
    bool m_canEdit;
    QString m_doctorOnly;
    QList<QPair<QString, QString>> m_lines;
    std::optional<double> m_result;
};

// The amount to record (as typed: not capped at what the procedure owes), or none when cancelled.
std::optional<double> showCollectPaymentDialog(QWidget* context, const l10n::AppStrings& strings, bool canEditAmount,
                                               const QString& currency, const QString& patientName,
                                               const models::Treatment& treatment);

} // namespace widgets
