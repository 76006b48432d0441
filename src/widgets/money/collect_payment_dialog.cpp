/*
 * Fills the shared collect frame for one treatment: its procedure and money rows above the field,
 * and the outstanding amount typed in beforehand. Each change of the amount reaches amountChanged
 * through the frame, which picks the note. Collect stores the amount and accepts the dialog, and
 * showCollectPaymentDialog hands the result to its caller; nothing is recorded as paid here.
 */
#include "widgets/money/collect_payment_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "widgets/money/typed_amount.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/treatments/treatment_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace widgets {

namespace {

QWidget* collectFactLine(QWidget* parent, const QString& label, const QString& value, bool emphasised)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("collectLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QLabel(label, line);
    auto* right = new QLabel(value, line);
    right->setObjectName(QStringLiteral("collectLineValue"));
    if (emphasised) {
        const QString style = QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(AppColors::primary.name());
        left->setStyleSheet(style);
        right->setStyleSheet(style);
    }
    row->addWidget(left, 1);
    row->addWidget(right);
    return line;
}

} // namespace

CollectPaymentDialog::CollectPaymentDialog(const l10n::AppStrings& strings, bool canEditAmount,
                                           const QString& currency, const QString& patientName,
                                           const models::Treatment& treatment, QWidget* parent)
    : CollectDialogFrame(strings, currency, patientName, parent), m_outstanding(treatment.outstanding()),
      m_canEdit(canEditAmount), m_doctorOnly(strings.onlyDoctorCanEditMoney())
{
    setObjectName(QStringLiteral("collectPaymentDialog"));
    auto* procedure = new QLabel(inReadingDirection(treatmentLabel(strings, treatment), strings.direction()), this);
    procedure->setObjectName(QStringLiteral("collectProcedure"));
    procedure->setWordWrap(true);
    addAboveField(procedure);
    addAboveField(divider());
    const auto money = [&](double amount) { return utils::formatCurrencyAmount(amount, currency); };
    // The total is the price after discount, never below 0: price 100 with discount 20 shows 80,
    // then 20 on the discount row. Discount and paid rows appear only when above 0.
    m_lines.append({strings.total(), money(std::max(0.0, treatment.price - treatment.discount))});
    if (treatment.discount > 0)
        m_lines.append({strings.discount(), money(treatment.discount)});
    if (treatment.paidAmount > 0)
        m_lines.append({strings.paid(), money(treatment.paidAmount)});
    m_lines.append({strings.toCollect(), money(m_outstanding)});
    // Emphasis goes by position, so the amount to collect must stay the last row appended.
    for (int i = 0; i < m_lines.size(); ++i)
        addAboveField(collectFactLine(this, m_lines.at(i).first, m_lines.at(i).second, i == m_lines.size() - 1));
    m_toCollectText = strings.toCollect() + QStringLiteral(": ") + money(m_outstanding);

    // Setting the text already runs amountChanged through the frame's refresh, so the rows'
    // figures and m_toCollectText must be ready by now.
    amountEdit()->setText(widgets::amountFieldText(m_outstanding));
    // Read-only stops the typing, not the collecting: Collect still works with the outstanding
    // amount filled in.
    amountEdit()->setReadOnly(!canEditAmount);
    amountEdit()->selectAll();
    // The frame's constructor could only reach its own empty amountChanged, and setText signals
    // nothing when the text stays the same; this call settles the note in either case.
    amountChanged();
    fitContent();
}

void CollectPaymentDialog::amountChanged()
{
    if (!m_canEdit)
        setNote(m_doctorOnly);
    else
        setNote(value() > m_outstanding ? m_toCollectText : QString());
}

void CollectPaymentDialog::collectPressed()
{
    // Stored before accept closes the dialog. The frame calls this only for an amount above 0, and
    // Cancel never comes through here.
    m_result = value();
    accept();
}

std::optional<double> showCollectPaymentDialog(QWidget* context, const l10n::AppStrings& strings, bool canEditAmount,
                                               const QString& currency, const QString& patientName,
                                               const models::Treatment& treatment)
{
    return execOwnedDialog(new CollectPaymentDialog(strings, canEditAmount, currency, patientName, treatment, context),
                           [](CollectPaymentDialog* dialog) { return dialog->result(); });
}

} // namespace widgets
