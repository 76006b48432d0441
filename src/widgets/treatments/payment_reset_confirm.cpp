/*
 * Works out what resetting a procedure's payments undoes and asks the user to confirm it.
 * paymentResetImpact() gathers the data, paymentResetText() words it, and confirmPaymentReset()
 * puts that text in a dialog; nothing is deleted here.
 */
#include "widgets/treatments/payment_reset_confirm.h"

#include "l10n/app_strings.h"
#include "services/treatments/treatment_service.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/confirm_dialog.h"

#include <QMap>

namespace widgets {

PaymentResetImpact paymentResetImpact(
    const QString& treatmentId, const QList<models::Payment>& payments, const QList<models::Treatment>& treatments)
{
    PaymentResetImpact impact;
    // Adds up per procedure over several receipts: if two receipts touching the reset one also
    // give B 20 and 5, B owes 25 again.
    QMap<QString, double> others;
    for (const models::Payment& payment : payments) {
        if (!services::TreatmentService::paymentTouchesTreatment(payment, treatmentId))
            continue;
        impact.receipts << payment;
        const QMap<QString, double> shares = services::TreatmentService::paymentShares(payment);
        for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
            // The procedure being reset is left out, as are shares of zero or less.
            if (it.key() != treatmentId && it.value() > 0)
                others[it.key()] += it.value();
        }
    }
    // Walking the treatments keeps their order; a share whose treatment is not in the list is left
    // out.
    for (const models::Treatment& t : treatments) {
        if (others.contains(t.id))
            impact.owedAgain.append({ t, others.value(t.id) });
    }
    return impact;
}

QString paymentResetText(const l10n::AppStrings& s, const PaymentResetImpact& impact, const QString& currency)
{
    QStringList lines { s.queueUnCollectWarning() };
    if (!impact.receipts.isEmpty()) {
        lines << QString() << s.receiptsToDelete();
        for (const models::Payment& p : impact.receipts) {
            // Falls back to the creation time when the payment has no stored day.
            const QString day = p.date.isEmpty() ? utils::showDay(p.createdAt) : utils::showStoredDay(p.date);
            lines << QStringLiteral("•  ") + utils::isolatedLtr(day) + QStringLiteral("  —  ")
                    + utils::isolatedLtr(utils::formatCurrencyAmount(p.amount, currency));
        }
    }
    if (!impact.owedAgain.isEmpty()) {
        lines << QString() << s.owedAgain();
        for (const auto& [treatment, amount] : impact.owedAgain)
            lines << QStringLiteral("•  ") + treatment.procedureName + QStringLiteral("  —  ")
                    + utils::isolatedLtr(utils::formatCurrencyAmount(amount, currency));
    }
    return lines.join(QLatin1Char('\n'));
}

bool confirmPaymentReset(QWidget* parent, const l10n::AppStrings& s, const models::Treatment& treatment,
    const PaymentResetImpact& impact, const QString& currency, bool deleting)
{
    // A deletion is titled with the delete text; other changes carry the procedure's name.
    const QString title = deleting ? s.delete_() : treatment.procedureName;
    return ConfirmDialog::ask(parent, title, paymentResetText(s, impact, currency), s.cancel(),
        deleting ? s.delete_() : s.confirm(), s.direction(),
        deleting ? ConfirmDialog::Style::Destructive : ConfirmDialog::Style::Normal);
}

} // namespace widgets
