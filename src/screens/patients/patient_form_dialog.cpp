#include "screens/patients/patient_form_dialog.h"

#include "l10n/app_strings.h"
#include "services/patients/contact_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/typed_date.h"
#include "utils/typed_number.h"
#include "widgets/busy_button.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/dialog_fit.h"
#include "widgets/focus_in_sight.h"
#include "widgets/number_field.h"
#include "widgets/text_field.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace screens {

PatientFormDialog::PatientFormDialog(const QString& title, const l10n::AppStrings& s,
                                     const PatientForm::Options& options, QWidget* parent)
    : widgets::FormDialog(title, s.cancel(), s.save(), s.direction(), Cancel::DisabledWhileBusy, parent),
      m_strings(s), m_form(new PatientForm(s, options, this)), m_scroll(new QScrollArea(this))
{
    constexpr int kFormWidth = 450;
    m_form->setFixedWidth(kFormWidth);
    m_scroll->setWidget(m_form);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The form lies on the dialog's own card.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#patientForm { background: transparent; }"));
    addRow(m_scroll);
    connect(m_form, &PatientForm::birthDateRequested, this, &PatientFormDialog::pickDateOfBirth);
    // Enter in a one-line field saves, as the form's default action.
    cancelButton()->setAutoDefault(false);
    actionButton()->setDefault(true);
    actionButton()->setObjectName(QStringLiteral("patientFormSave"));
    widgets::markNumberField(
        m_form->priceField()->edit(), s.patientVisitPrice(), PatientForm::priceRule(), actionButton()->objectName());
    // As tall as the form, up to its window (never above its top edge); the form scrolls in what is left.
    widgets::fitDialogToContent(this, m_scroll);
    // Typing starts in the name; the scrolling frame is no stop of its own on the way through the fields.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    widgets::keepFocusInSight(m_scroll);
    m_form->nameField()->edit()->setFocus();
}

void PatientFormDialog::reject()
{
    // Not while saving: what follows the save needs the dialog.
    if (isBusy())
        return;
    QDialog::reject();
}

void PatientFormDialog::done(int result)
{
    // The portal password lives no longer than the dialog on screen.
    m_form->setPassword(QString());
    QDialog::done(result);
}

void PatientFormDialog::closeEvent(QCloseEvent* event)
{
    if (isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PatientFormDialog::setSaving(bool saving)
{
    setBusy(saving);
    m_form->setBusy(saving);
}

std::optional<QString> PatientFormDialog::readyPhone()
{
    if (isBusy() || m_form->name().isEmpty())
        return std::nullopt;
    // A price typed that is not an amount is refused; an empty one leaves the patient on the clinic's price.
    const utils::TypedNumber price = utils::readTypedNumber(m_form->priceField()->text(), PatientForm::priceRule());
    if (!price.ok()) {
        m_form->priceField()->setErrorText(
            utils::typedNumberMessage(m_strings, m_strings.patientVisitPrice(), price, PatientForm::priceRule()));
        return std::nullopt;
    }
    const QString phone = services::ContactService::localDigits(m_form->phoneText());
    const bool phoneValid = services::ContactService::isValidMobile(phone);
    if (!phoneValid)
        m_form->setPhoneError(m_strings.invalidPhone());
    // A typed date of birth that is no day is refused aloud, never saved as text or dropped.
    const bool birthValid = m_form->birthDateReadable();
    if (!birthValid)
        m_form->birthDateField()->setErrorText(m_strings.dateNotRead());
    if (!phoneValid || !birthValid)
        return std::nullopt;
    return phone;
}

void PatientFormDialog::pickDateOfBirth()
{
    if (isBusy())
        return;
    const QDate today = utils::Clock::now().date();
    const utils::TypedDay shown = utils::readTypedDay(m_form->birthDateField()->text());
    const QDate initial = shown.kind == utils::TypedDay::Kind::day ? shown.day : QDate(today.year() - 30, 1, 1);
    QPointer<PatientFormDialog> self(this);
    const std::optional<QDate> picked =
        widgets::DatePickerDialog::pick(this, m_strings, {m_strings.dateOfBirth(), initial, QDate(1900, 1, 1), today, true, {}});
    if (self && picked)
        m_form->birthDateField()->setText(utils::showDay(*picked));
}

} // namespace screens
