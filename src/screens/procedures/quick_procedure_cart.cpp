/*
 * Rebuilds the cart list of the quick procedure screen and carries out what its rows' buttons ask
 * for. refreshCart draws three groups: older lines with money still shown as owed, procedures
 * already saved today, and the lines of m_cart. Cart line buttons pass an index and end in a
 * setter or removal on m_cart, while saved line buttons pass a copy of the treatment and go
 * through a question, the treatment service and then loadBalance. The coroutines hold a QPointer
 * to the screen and test it after a dialog or an awaited call, because the screen can be destroyed
 * meanwhile. m_busy turns the row buttons off and is tested again by the edit and delete handlers
 * here.
 */
#include "screens/procedures/quick_procedure_screen.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/procedure_details.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "theme/app_theme.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "utils/typed_number.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/teeth/dental_tooth_picker.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/payment_reset_confirm.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using models::Treatment;

namespace screens {

namespace {

const QColor kCartOrange = AppColors::warningInk;
const QColor kCartGreen = AppColors::successInk;

// Joins the numbers into one left-to-right run, so teeth 11 and 12 read "11, 12" after the tooth
// word even inside right-to-left text. An empty list would leave the word alone with no number, so
// callers test for that first.
QString teethText(const l10n::AppStrings& s, const QList<int>& teeth)
{
    QStringList numbers;
    for (int t : teeth)
        numbers << QString::number(t);
    return s.tooth() + QLatin1Char(' ') + utils::isolatedLtr(numbers.join(QStringLiteral(", ")));
}

// A procedure's name on a cart line wraps: a long name must not make the line wider than the cart, whose
// list scrolls up and down only.
QLabel* lineName(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* cartTitle(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(color.name()));
    return label;
}

QToolButton* cartIconButton(const QString& icon, const QColor& color, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(widgets::IconProvider::icon(icon, color, 20));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// The unit price of a cart line: Save only for a number of 0 or more.
class UnitPriceDialog : public QDialog {
public:
    // The strings object is kept by pointer in the refresh handler, so it must outlive the dialog.
    // Leaving by Cancel never sets m_result, which is how the caller tells a cancelled dialog from
    // a price of 0.
    UnitPriceDialog(const l10n::AppStrings& s, const QString& currency, const QString& start, QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("unitPriceDialog"));
        setWindowTitle(s.unitPrice());
        setLayoutDirection(s.direction());
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(s.unitPrice() + QStringLiteral(" (") + currency + QLatin1Char(')'), this));
        m_field = new QLineEdit(start, this);
        widgets::makeLeftToRightField(m_field, widgets::LtrField::amount);
        // The last argument is the same text as the Save button's object name set below; keep the
        // two in step.
        widgets::markNumberField(m_field, s.unitPrice(), utils::amountRule(), QStringLiteral("savePrice"));
        column->addWidget(m_field);
        m_error = widgets::refusalLabel(this, QStringLiteral("unitPriceError"));
        column->addWidget(m_error);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(s.cancel(), this);
        cancel->setProperty("variant", QStringLiteral("text"));
        m_save = new QPushButton(s.save(), this);
        m_save->setObjectName(QStringLiteral("savePrice"));
        buttons->addWidget(cancel);
        buttons->addWidget(m_save);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_save, &QPushButton::clicked, this, &UnitPriceDialog::submit);
        connect(m_field, &QLineEdit::returnPressed, this, &UnitPriceDialog::submit);
        // Why a text is refused shows as it is typed; Save stays off meanwhile.
        const auto refresh = [this, strings = &s] {
            // The same rule decides the button, the message and value(), so a text that enables
            // Save is also one that submit accepts.
            const utils::TypedNumber price = utils::readTypedNumber(m_field->text(), utils::amountRule());
            m_save->setEnabled(price.ok());
            widgets::showRefusal(
                m_error, utils::typedNumberMessage(*strings, strings->unitPrice(), price, utils::amountRule()));
        };
        connect(m_field, &QLineEdit::textChanged, this, refresh);
        // The start text was set before textChanged was connected, so the handler has not run for
        // it and Save needs its first state here.
        m_save->setEnabled(value().has_value());
        m_field->setFocus();
        m_field->selectAll();
    }
    std::optional<double> value() const
    {
        // Read from the field on each call rather than stored, so the answer follows the text as
        // it stands.
        const utils::TypedNumber price = utils::readTypedNumber(m_field->text(), utils::amountRule());
        return price.ok() ? std::optional<double>(price.value) : std::nullopt;
    }
    std::optional<double> result() const { return m_result; }

private:
    // Enter in the field comes here as well as Save, and Enter does not depend on the button being
    // enabled, so the text is read again. A refused text leaves m_result empty and does not accept
    // the dialog.
    void submit()
    {
        m_result = value();
        if (m_result)
            accept();
    }
    QLineEdit* m_field;
    QLabel* m_error;
    QPushButton* m_save;
    std::optional<double> m_result;
};

} // namespace

// Throws away the whole list and builds it anew from the current state. Rows hold the m_cart index
// and the m_busy value of the moment they were built, so a change to either needs another call
// before the rows match it.
void QuickProcedureScreen::refreshCart()
{
    const l10n::AppStrings& s = strings();
    // takeAt hands over the layout item but not its widget, so both are deleted. Spacing and
    // stretch items have no widget, and deleting the null pointer they return does nothing.
    while (QLayoutItem* item = m_cartBody->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* host = m_cartBody->parentWidget();
    // The heading, the rows and the gap below them appear together or not at all.
    const QList<Treatment> old = oldLines();
    if (!old.isEmpty()) {
        m_cartBody->addWidget(cartTitle(s.pastProcedures(), kCartOrange, host));
        for (const Treatment& t : old)
            m_cartBody->addWidget(oldLineRow(t));
        m_cartBody->addSpacing(16);
    }
    m_cartBody->addWidget(cartTitle(s.todaysProcedures(), AppColors::onSurface, host));
    const QList<Treatment> today = savedToday();
    // The empty card depends on today's two groups only: a patient with older lines but nothing
    // saved or added today still gets it.
    if (today.isEmpty() && m_cart.isEmpty())
        m_cartBody->addWidget(emptyCard(QStringLiteral("shopping_cart"), s.noProceduresToday()));
    for (const Treatment& t : today)
        m_cartBody->addWidget(savedLineRow(t));
    // The position in m_cart goes to the row, since a cart line is addressed by its index in the
    // button handlers.
    for (int i = 0; i < m_cart.size(); ++i)
        m_cartBody->addWidget(cartLineRow(m_cart.at(i), i));
    m_cartBody->addStretch(1);
    // Wide: the list scrolls inside the panel; narrow: it takes its natural height.
    m_cartScroll->setVerticalScrollBarPolicy(m_wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Lays out the new rows now, so that the size hint read next counts them and not the rows just
    // removed.
    m_cartBody->activate();
    // In the narrow form the scroll bar is off, so the area must be as tall as its content or the
    // last rows could not be reached. In the wide form 0 lifts an earlier minimum.
    m_cartScroll->setMinimumHeight(m_wide ? 0 : m_cartBody->sizeHint().height());
}

QWidget* QuickProcedureScreen::oldLineRow(const Treatment& t)
{
    auto* row = new QFrame;
    // The style below selects by this name. QLabel derives from QFrame, so a bare QFrame selector
    // would also paint the background and rounded corners on the labels inside the row.
    row->setObjectName(QStringLiteral("oldProcedureLine"));
    row->setStyleSheet(QStringLiteral("QFrame#oldProcedureLine { background: %1; border-radius: 10px; }")
                           .arg(AppColors::withOpacity(kCartOrange, 0.08).name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(row);
    auto* icon = new QLabel(row);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("history"), kCartOrange, 20).pixmap(20, 20));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->addWidget(lineName(t.procedureName, row));
    if (!t.toothNumbers.isEmpty())
        texts->addWidget(new QLabel(teethText(strings(), t.toothNumbers), row));
    line->addLayout(texts, 1);
    // Shows what is still outstanding, not the price, unlike the rows for today's procedures.
    auto* owed = new QLabel(utils::isolatedLtr(utils::formatCurrencyAmount(t.outstanding(), m_currency)), row);
    owed->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(kCartOrange.name()));
    line->addWidget(owed);
    return row;
}

// Takes a procedure already stored, so its buttons start a confirmed change through the service
// instead of altering m_cart. Deleting is offered to each user who sees the row, editing to
// doctors only.
QWidget* QuickProcedureScreen::savedLineRow(const Treatment& t)
{
    const l10n::AppStrings& s = strings();
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("savedProcedureLine"));
    row->setProperty("treatmentId", t.id);
    row->setStyleSheet(QStringLiteral("QFrame#savedProcedureLine { border: 1px solid %1; border-radius: 10px; }")
                           .arg(AppColors::divider.name()));
    auto* line = new QHBoxLayout(row);
    auto* icon = new QLabel(row);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("check_circle"), kCartGreen, 20).pixmap(20, 20));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->addWidget(lineName(t.procedureName, row));
    QStringList parts;
    if (!t.toothNumbers.isEmpty())
        parts << teethText(s, t.toothNumbers);
    // The price after discount, never below zero: 50000 with a discount of 10000 shows 40000, and
    // 50000 with a discount of 60000 shows 0.
    parts << utils::isolatedLtr(utils::formatCurrencyAmount(std::max(0.0, t.price - t.discount), m_currency));
    auto* subtitle = new QLabel(parts.join(QStringLiteral("  ·  ")), row);
    subtitle->setStyleSheet(QStringLiteral("font-size: 13px;"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    if (m_user.isDoctor()) {
        auto* edit = cartIconButton(QStringLiteral("edit"), AppColors::primary, s.edit(), row);
        edit->setObjectName(QStringLiteral("editSaved"));
        edit->setEnabled(!m_busy);
        // The treatment is captured by value because the reference belongs to a list local to
        // refreshCart, which is gone by the time the button is clicked.
        connect(edit, &QToolButton::clicked, this, [this, t] { editSaved(t); });
        line->addWidget(edit);
    }
    auto* remove = cartIconButton(QStringLiteral("delete"), theme::AppTheme::errorColor(), s.delete_(), row);
    remove->setObjectName(QStringLiteral("deleteSaved"));
    remove->setEnabled(!m_busy);
    connect(remove, &QToolButton::clicked, this, [this, t] { deleteSaved(t); });
    line->addWidget(remove);
    return row;
}

// Draws a line that exists only in m_cart. The handlers capture the index, not the line, so the
// row is valid only while the order and length of m_cart stay as they were when it was built.
QWidget* QuickProcedureScreen::cartLineRow(const CheckoutLine& item, int index)
{
    const l10n::AppStrings& s = strings();
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("cartLine"));
    row->setStyleSheet(QStringLiteral("QFrame#cartLine { background: %1; border-radius: 10px; }")
                           .arg(AppColors::withOpacity(AppColors::primary, 0.06).name(QColor::HexArgb)));
    // The name has the row's width beside the number and the remove button; the tooth and the price share the
    // line under it: side by side with the name they left the tooth less room than its text needs.
    auto* column = new QVBoxLayout(row);
    auto* top = new QHBoxLayout;
    // Counts from 1 within the unsaved lines alone; the procedures saved today are not numbered.
    auto* badge = new QLabel(QString::number(index + 1), row);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(24, 24);
    // A radius of 12 is half of the fixed 24 by 24 size, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; font-weight: 700;")
                             .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    top->addWidget(badge);
    top->addWidget(lineName(item.procedure.localizedName(s), row), 1);
    auto* remove = cartIconButton(QStringLiteral("delete"), theme::AppTheme::errorColor(), s.removeItem(), row);
    remove->setObjectName(QStringLiteral("removeLine"));
    remove->setEnabled(!m_busy);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeLine(index); });
    top->addWidget(remove);
    column->addLayout(top);
    auto* bottom = new QHBoxLayout;
    // The tooth button exists only in the dental form of the app. With no tooth chosen yet it
    // shows the invitation to select one instead of a number.
    if (Vertical::isDental()) {
        auto* tooth = new QPushButton(widgets::IconProvider::icon(QStringLiteral("tag"), AppColors::primary, 16),
                                      item.tooth ? s.tooth() + QLatin1Char(' ') + QString::number(*item.tooth)
                                                 : s.selectTeeth(),
                                      row);
        tooth->setObjectName(QStringLiteral("lineTooth"));
        tooth->setProperty("variant", QStringLiteral("text"));
        tooth->setEnabled(!m_busy);
        connect(tooth, &QPushButton::clicked, this, [this, index] { editTooth(index); });
        bottom->addWidget(tooth);
    }
    bottom->addStretch(1);
    auto* price = new QPushButton(utils::isolatedLtr(utils::formatCurrencyAmount(item.unitPrice, m_currency)), row);
    price->setObjectName(QStringLiteral("linePrice"));
    price->setProperty("variant", QStringLiteral("text"));
    price->setEnabled(!m_busy);
    connect(price, &QPushButton::clicked, this, [this, index] { editPrice(index); });
    bottom->addWidget(price);
    column->addLayout(bottom);
    return row;
}

// Asks for a new unit price and hands it to setLinePrice; nothing is written to the database here.
QCoro::Task<void> QuickProcedureScreen::editPrice(int index)
{
    // The index comes from a row built earlier, so it is checked against the cart as it is now
    // before m_cart.at, which requires a valid index.
    if (index < 0 || index >= m_cart.size() || m_busy)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    auto* dialog = new UnitPriceDialog(strings(), m_currency, priceText(m_cart.at(index).unitPrice), this);
    const std::optional<double> price =
        widgets::execOwnedDialog(dialog, [](UnitPriceDialog* d) { return d->result(); });
    // The optional is tested, not the number, so a price of 0 is applied while a cancelled dialog
    // changes nothing. The screen is tested first because it may have gone while the dialog was
    // open.
    if (self && price)
        setLinePrice(index, *price);
}

QCoro::Task<void> QuickProcedureScreen::editTooth(int index)
{
    // A patient is needed as well, because the picker is given the date of birth.
    if (index < 0 || index >= m_cart.size() || m_busy || !m_patient)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    const std::optional<widgets::DentalToothSelection> choice =
        widgets::showDentalToothPicker(this, strings(), m_cart.at(index).tooth, m_patient->dateOfBirth);
    // An empty choice leaves the line's tooth as it was; otherwise the picker's value is passed on
    // as it stands.
    if (self && choice)
        setLineTooth(index, choice->tooth);
}

// Answers true when the change may go ahead. With nothing paid it asks a plain question; with a
// paid amount above 0 it first reads the patient's payments to work out which ones are affected. A
// failed read is thrown to the caller, and both callers here await it inside a try block.
QCoro::Task<bool> QuickProcedureScreen::confirmSavedChange(Treatment treatment, bool deleting)
{
    const l10n::AppStrings& s = strings();
    if (treatment.paidAmount <= 0) {
        co_return widgets::ConfirmDialog::ask(this, deleting ? s.delete_() : s.edit(), s.deleteTreatmentConfirm(),
                                              s.cancel(), s.confirm(), s.direction(),
                                              deleting ? widgets::ConfirmDialog::Style::Destructive
                                                       : widgets::ConfirmDialog::Style::Normal);
    }
    // A paid procedure: the question lists the receipts the change takes back.
    const QPointer<QuickProcedureScreen> self(this);
    // Copied into the coroutine before the wait, so the question uses the currency in force when
    // the change was asked for.
    const QString currency = m_currency;
    const services::FinanceService finance(m_database);
    const QList<models::Payment> payments = co_await finance.paymentsForPatient(treatment.patientId);
    if (!self)
        co_return false;
    // m_treatments is read only after the wait and the test of self, so the impact is worked out
    // from the screen's list as it is at that moment.
    const widgets::PaymentResetImpact impact = widgets::paymentResetImpact(treatment.id, payments, m_treatments);
    co_return widgets::confirmPaymentReset(this, strings(), treatment, impact, currency, deleting);
}

// Asks first, then deletes. One try block covers the payment read, the delete and the balance
// reload, so a failure in any of them is logged and, if the screen still exists, shown in the
// message bar.
QCoro::Task<void> QuickProcedureScreen::deleteSaved(Treatment treatment)
{
    if (m_busy)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    try {
        const bool goOn = co_await confirmSavedChange(treatment, true);
        if (!goOn || !self)
            co_return;
        co_await confirmAndDelete(treatment);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] delete saved procedure failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showInfo(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

// Asks nothing itself: the caller must already have the user's consent.
QCoro::Task<void> QuickProcedureScreen::confirmAndDelete(Treatment treatment)
{
    const QPointer<QuickProcedureScreen> self(this);
    // The service and the currency are copied into the coroutine, so the awaited delete does not
    // depend on members of a screen that may be destroyed before it finishes.
    const services::TreatmentService service = m_treatmentService;
    const QString currency = m_currency;
    co_await service.deleteTreatmentAndResetPayments(treatment, currency);
    if (self)
        co_await self->loadBalance();
}

// Opens the treatment dialog filled from the saved procedure and stores the corrected version. The
// role is tested here too, since the call can also come from the history sheet and not just from
// the row's button.
QCoro::Task<void> QuickProcedureScreen::editSaved(Treatment treatment)
{
    if (!m_patient || !m_user.isDoctor() || m_busy)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    widgets::AddTreatmentInputs inputs{m_catalog, m_chart, m_currency, m_patient->dateOfBirth, m_patient->id,
                                       treatment};
    const std::optional<Treatment> edited = widgets::showAddTreatmentDialog(this, strings(), std::move(inputs));
    // A dialog confirmed without a real change stops here, so it neither asks about receipts nor
    // resets any payment.
    if (!edited || !self || models::sameProcedureDetails(treatment, *edited))
        co_return;
    try {
        // Only a paid procedure brings up the question about its receipts; with a paid amount of 0
        // the correction is stored straight away, the dialog itself having been the confirmation.
        if (treatment.paidAmount > 0) {
            const bool goOn = co_await confirmSavedChange(treatment, false);
            if (!goOn || !self)
                co_return;
        }
        const services::TreatmentService service = m_treatmentService;
        const QString currency = m_currency;
        const Treatment corrected = *edited;
        co_await service.reviseTreatmentAndResetPayments(corrected, currency);
        if (self)
            co_await self->loadBalance();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] edit saved procedure failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showInfo(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

// Lends this screen's edit and delete handlers to the past procedures sheet, so changes made there
// go through the same questions and failure messages as those made from the cart.
QCoro::Task<void> QuickProcedureScreen::showSavedHistory()
{
    if (!m_patient)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    widgets::PastProceduresOptions options;
    options.patientId = m_patient->id;
    options.doctorId = doctorId();
    // For other roles onEdit stays unset, while onDelete is set below for every role.
    if (m_user.isDoctor())
        options.onEdit = [self](Treatment t) -> QCoro::Task<void> {
            if (self)
                co_await self->editSaved(t);
        };
    // Captures the guarded pointer rather than this, so a call arriving after the screen is gone
    // does nothing.
    options.onDelete = [self](Treatment t) -> QCoro::Task<void> {
        if (self)
            co_await self->deleteSaved(t);
    };
    // The balance is read again once the sheet closes, whether or not anything was changed in it,
    // because the sheet's result is not looked at.
    co_await widgets::showPastProceduresSheet(this, m_database, strings(), std::move(options));
    if (self)
        co_await self->loadBalance();
}

// Opens the collect sheet for the current patient and reloads the balance when it closes. It needs
// a patient but does not test m_busy.
QCoro::Task<void> QuickProcedureScreen::collectExisting()
{
    if (!m_patient)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    widgets::PatientSheetInput input;
    // Only a doctor may alter amounts in the sheet; other roles open it with this off.
    input.mayEditAmounts = m_user.isDoctor();
    input.userId = m_user.id;
    input.userName = m_user.displayName;
    input.patientId = m_patient->id;
    input.patientName = m_patient->fullName;
    input.patientPhone = m_patient->phone;
    input.patientAge = m_patient->age();
    input.doctorId = doctorId();
    co_await widgets::showPatientCollectSheet(this, strings(), std::move(input), m_database, m_share);
    if (self)
        co_await self->loadBalance();
}

} // namespace screens
