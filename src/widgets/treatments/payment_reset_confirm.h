#pragma once
// Before a paid procedure is changed or deleted: what the revision takes back, receipt by receipt, and which
// other procedures will owe again.

#include "models/payment.h"
#include "models/treatment.h"

#include <QStringList>

class QWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

struct PaymentResetImpact {
    QList<models::Payment> receipts; // every payment the revision deletes, as read
    QList<QPair<models::Treatment, double>> owedAgain; // other procedures and the share each gets back
};

PaymentResetImpact paymentResetImpact(
    const QString& treatmentId, const QList<models::Payment>& payments, const QList<models::Treatment>& treatments);

// The warning followed by one line per receipt (day, amount) and per procedure that will owe again.
QString paymentResetText(const l10n::AppStrings& strings, const PaymentResetImpact& impact, const QString& currency);

// Answers whether the user confirmed. Titled with the procedure's name; the red button for a deletion.
bool confirmPaymentReset(QWidget* parent, const l10n::AppStrings& strings, const models::Treatment& treatment,
    const PaymentResetImpact& impact, const QString& currency, bool deleting);

} // namespace widgets
