/*
 * Takes one amount from the desk and keeps it in m_answer, which stays empty until a valid amount
 * is saved or the free button is pressed. Both ways set the answer before accepting, because ask
 * reads it once the dialog has closed. The amount rule used for marking the field is also the one
 * that reads it, so typing and saving follow the same limits.
 */
#include "widgets/queue/desk_price_dialog.h"

#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/typed_number.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

DeskPriceDialog::DeskPriceDialog(const l10n::AppStrings& s, const Inputs& in, QWidget* parent)
    : QDialog(parent)
    , m_strings(s)
    , m_save(new QPushButton(s.save(), this))
{
    setObjectName(QStringLiteral("deskPriceDialog"));
    setLayoutDirection(s.direction());
    const QString title = in.title.isEmpty() ? s.changePrice() : in.title;
    setWindowTitle(title);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    auto* subject = new QLabel(in.subject, this);
    subject->setStyleSheet(QStringLiteral("font-weight: 700;"));
    subject->setWordWrap(true);
    // Kept as a member because submit names the field by it in the error text, without the
    // currency that the visible label adds.
    m_label = in.label.isEmpty() ? s.visitPrice() : in.label;
    m_field = new TextField(m_label + QStringLiteral(" (") + in.currency + QStringLiteral(")"), this);
    m_field->setText(utils::formatMoneyAmount(in.initial));
    m_save->setObjectName(QStringLiteral("saveDeskPrice"));
    markNumberField(m_field->edit(), m_label, utils::amountRule(), m_save->objectName());
    connect(m_field->edit(), &QLineEdit::returnPressed, this, &DeskPriceDialog::submit);

    auto* cancel = new QPushButton(s.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &DeskPriceDialog::submit);
    m_save->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    // Without allowFree the button is never made and m_free stays null, so freeButton() may answer
    // null.
    if (in.allowFree) {
        m_free = new QPushButton(IconProvider::icon(QStringLiteral("money_off")), s.makeItFree(), this);
        m_free->setProperty("variant", QStringLiteral("text"));
        connect(m_free, &QPushButton::clicked, this, [this] {
            // Free skips the field altogether, so it works even when the text there is not a valid
            // amount.
            m_answer = 0.0;
            accept();
        });
        buttons->addWidget(m_free);
    }
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(titleLabel);
    column->addWidget(subject);
    column->addWidget(m_field);
    column->addLayout(buttons);
    setDialogMinimumWidth(this, 360);
    // Save is made first (the field names it), so without an order Tab would go from the amount to Cancel,
    // then back to Make it free: the buttons are walked as they read, from the start side.
    QWidget* previous = m_field->edit();
    for (QWidget* next :
        { static_cast<QWidget*>(m_free), static_cast<QWidget*>(cancel), static_cast<QWidget*>(m_save) }) {
        // m_free is null when free is not offered; the chain then runs from the amount straight to
        // Cancel and Save.
        if (next) {
            setTabOrder(previous, next);
            previous = next;
        }
    }
    m_field->edit()->setFocus();
    // The initial amount is selected so that the first key typed replaces it.
    m_field->edit()->selectAll();
}

// Reads by the same rule as submit but drops the reason for a refusal, for callers that need only
// the number.
std::optional<double> DeskPriceDialog::parseAmount(const QString& text)
{
    const utils::TypedNumber amount = utils::readTypedNumber(text, utils::amountRule());
    return amount.ok() ? std::optional(amount.value) : std::nullopt;
}

void DeskPriceDialog::submit()
{
    const utils::TypedNumber amount = utils::readTypedNumber(m_field->text(), utils::amountRule());
    if (!amount.ok()) { // stays open, saying why
        m_field->setErrorText(utils::typedNumberMessage(m_strings, m_label, amount, utils::amountRule()));
        return;
    }
    m_answer = amount.value;
    accept();
}

// Keeps two answers apart that are easy to confuse: an empty optional means the dialog was
// cancelled and nothing should change, while 0 is a real price. Callers must test has_value()
// rather than compare with zero.
std::optional<double> DeskPriceDialog::ask(QWidget* parent, const l10n::AppStrings& strings, const Inputs& inputs)
{
    return execOwnedDialog(
        new DeskPriceDialog(strings, inputs, parent), [](DeskPriceDialog* d) -> std::optional<double> {
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->answer();
        });
}

} // namespace widgets
