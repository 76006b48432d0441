/*
 * Builds the patient fields shared by the dialogs, loads a stored patient into them and reads them
 * back as trimmed or optional values. The options decide at construction which fields exist; a
 * reader for a field that was not built returns an empty result, so callers need no check of their
 * own. Choices travel as codes held in the combo boxes' item data, apart from the translated text
 * on screen. The form checks little itself: it filters the phone while it is typed, tells whether
 * the birth date can be read, and leaves the opening of the calendar to whoever listens to its
 * signal.
 */
#include "screens/patients/patient_form.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "services/patients/contact_service.h"
#include "services/patients/patient_account_service.h"
#include "utils/date_helpers.h"
#include "utils/text_direction.h"
#include "utils/typed_date.h"
#include "utils/typed_number.h"
#include "utils/typed_text.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>

namespace screens {
namespace patient_form_detail {

// Enough for a number in its local form, such as 0750 123 4567, which has 4 + 3 + 4 = 11 digits.
constexpr int kMaxPhoneDigits = 11;

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setWordWrap(true);
    hint->setProperty("textStyle", QStringLiteral("hint"));
    return hint;
}

void addIcon(QLineEdit* edit, const QString& name, QLineEdit::ActionPosition position)
{
    edit->addAction(widgets::IconProvider::icon(name, AppColors::withOpacity(AppColors::onSurface, 0.6), 20), position);
}

} // namespace patient_form_detail

namespace FormDetail = patient_form_detail;

// The list is built on first use and lives until the program ends, so handing out a reference is
// fine. The same text is shown and stored.
const QStringList& PatientForm::bloodTypes()
{
    static const QStringList types{"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
    return types;
}

// These are the codes kept as item data; the label on screen is looked up for the current
// language.
const QStringList& PatientForm::maritalStatuses()
{
    static const QStringList statuses{"single", "married", "divorced", "widowed"};
    return statuses;
}

// Creates the fields first, then lays them out, then sets the Tab order. Later steps test the
// optional fields for null, so a new optional field needs the same test wherever it is laid out,
// filled or read.
PatientForm::PatientForm(const l10n::AppStrings& s, const Options& options, QWidget* parent)
    : QWidget(parent), m_strings(s), m_options(options)
{
    setObjectName(QStringLiteral("patientForm"));
    m_name = new widgets::TextField(s.fullName(), this);
    m_name->setObjectName(QStringLiteral("patientName"));

    m_phone = new widgets::TextField(s.phone(), this);
    m_phone->setObjectName(QStringLiteral("patientPhone"));
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // A phone number reads left to right in every language.
    widgets::makeLeftToRightField(m_phone->edit(), widgets::LtrField::phone);
    m_phone->edit()->setAlignment(s.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    m_phoneHint = FormDetail::hintLabel(QStringLiteral("07xx xxx xxxx"), this);
    // Under the start of the field, whichever way the digits read.
    m_phoneHint->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                              | (s.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    // textEdited fires for the user's changes but not for setText, so the correction below does
    // not call this handler again, and fill() is not filtered here.
    connect(m_phone->edit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        // Only digits reach the field, also from a pasted "+964 750 123 4567".
        QString digits;
        for (const QChar c : typed) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        }
        digits.truncate(FormDetail::kMaxPhoneDigits);
        if (digits != typed) {
            // setText moves the cursor to the end, so its place is taken first and limited to the
            // new length. After typing "0750-" the cursor is at 5, the text becomes "0750" and the
            // cursor goes to 4.
            const int cursor = std::min(int(digits.size()), m_phone->edit()->cursorPosition());
            m_phone->edit()->setText(digits);
            m_phone->edit()->setCursorPosition(cursor);
        }
        setPhoneError(QString());
    });

    m_birthDate = new widgets::TextField(s.dateOfBirth(), this);
    m_birthDate->setObjectName(QStringLiteral("patientBirthDate"));
    // Typed as shown, or picked from the calendar (a click, or Alt+Down / F4 from the keys).
    m_birthDate->edit()->installEventFilter(this);
    // The error disappears with the first edit and is not checked again until someone asks.
    connect(m_birthDate->edit(), &QLineEdit::textEdited, this, [this] { m_birthDate->setErrorText(QString()); });
    if (options.birthDateIcon)
        FormDetail::addIcon(m_birthDate->edit(), QStringLiteral("cake"), QLineEdit::LeadingPosition);
    FormDetail::addIcon(m_birthDate->edit(), QStringLiteral("calendar_today"), QLineEdit::TrailingPosition);

    m_gender = new QComboBox(this);
    m_gender->setObjectName(QStringLiteral("patientGender"));
    // Index 0 of each box is an empty entry without data. setChoice selects it for "nothing
    // stored" and choiceOf reads it back as no value, so it has to stay first.
    m_gender->addItem(QString());
    m_gender->addItem(s.male(), QStringLiteral("male"));
    m_gender->addItem(s.female(), QStringLiteral("female"));
    m_bloodType = new QComboBox(this);
    m_bloodType->setObjectName(QStringLiteral("patientBloodType"));
    m_bloodType->addItem(QString());
    // The text on screen is wrapped so that the sign of "A+" stays on its right in a right-to-left
    // layout. The item data holds the plain code, and that is what is read back.
    for (const QString& type : bloodTypes())
        m_bloodType->addItem(utils::isolatedLtr(type), type);
    m_marital = new QComboBox(this);
    m_marital->setObjectName(QStringLiteral("patientMarital"));
    m_marital->addItem(QString());
    for (const QString& status : maritalStatuses())
        m_marital->addItem(l10n::AppStringsLabels::maritalStatusLabel(s, status), status);

    m_location = new widgets::TextField(s.patientLocation(), this);
    m_location->setObjectName(QStringLiteral("patientLocation"));
    if (options.birthDateIcon)
        FormDetail::addIcon(m_location->edit(), QStringLiteral("place"), QLineEdit::LeadingPosition);

    // The medication and condition fields are created together and only inside the medical part,
    // so testing one pointer covers both.
    if (options.medicalFacts) {
        m_allergies = new widgets::TextField(s.allergies(), this);
        m_allergies->setObjectName(QStringLiteral("patientAllergies"));
        m_notes = new QPlainTextEdit(this);
        m_notes->setObjectName(QStringLiteral("patientNotes"));
        // Without this, Tab would type a tab character into the notes and the keyboard could not
        // move on to the next field.
        m_notes->setTabChangesFocus(true);
        // Two lines of text plus room around them: with a line spacing of 17 the box is 2 * 17 +
        // 22 = 56 high.
        const int line = m_notes->fontMetrics().lineSpacing();
        m_notes->setFixedHeight(2 * line + 22);
        if (options.medicationLists) {
            m_medications = new widgets::TextField(s.activeMedications(), this);
            m_medications->setObjectName(QStringLiteral("patientMedications"));
            m_medications->setToolTip(s.medicationsExample());
            m_conditions = new widgets::TextField(s.chronicConditions(), this);
            m_conditions->setObjectName(QStringLiteral("patientConditions"));
            m_conditions->setToolTip(s.conditionsExample());
        }
    }
    if (options.referral) {
        m_referral = new widgets::TextField(s.referral(), this);
        m_referral->setObjectName(QStringLiteral("patientReferral"));
        m_referral->setToolTip(s.referralHint());
    }

    m_price = new widgets::TextField(s.patientVisitPrice(), this);
    m_price->setObjectName(QStringLiteral("patientVisitPrice"));
    // Lets through Western, Arabic-Indic and Persian digits with their decimal and thousands
    // marks. It limits the characters, not their order: "1.,2" can be typed, and readPrice decides
    // what counts as a number.
    m_price->edit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9\u0660-\u0669\u06F0-\u06F9.,\u066B\u066C]*")), m_price->edit()));
    m_price->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (options.birthDateIcon)
        FormDetail::addIcon(m_price->edit(), QStringLiteral("payments"), QLineEdit::LeadingPosition);
    QLabel* priceHint = FormDetail::hintLabel(s.patientVisitPriceHint(), this);
    priceHint->setMaximumHeight(2 * priceHint->fontMetrics().lineSpacing() + 2);

    m_password = new widgets::TextField(s.portalPassword(), this);
    m_password->setObjectName(QStringLiteral("patientPortalPassword"));
    m_password->edit()->setEchoMode(QLineEdit::Password);
    widgets::makeLeftToRightField(m_password->edit(), widgets::LtrField::code);
    if (!options.passwordHint.isEmpty())
        m_password->setToolTip(options.passwordHint);
    FormDetail::addIcon(m_password->edit(), QStringLiteral("lock"), QLineEdit::LeadingPosition);
    // A tool button inside a widget action, not a plain icon action, because the Tab order at the
    // end of the constructor needs a widget it can name.
    m_showPassword = new QToolButton(m_password->edit());
    m_showPassword->setObjectName(QStringLiteral("patientPortalPasswordEye"));
    m_showPassword->setCursor(Qt::PointingHandCursor);
    m_showPassword->setToolTip(s.showPassword());
    m_showPassword->setAutoRaise(true);
    auto* eyeAction = new QWidgetAction(m_password->edit());
    eyeAction->setDefaultWidget(m_showPassword);
    m_password->edit()->addAction(eyeAction, QLineEdit::TrailingPosition);
    connect(m_showPassword, &QToolButton::clicked, this, [this] {
        m_passwordShown = !m_passwordShown;
        updatePasswordEcho();
    });
    // Sets the first icon, so it has to come after the button is created.
    updatePasswordEcho();
    m_generate = new QToolButton(this);
    m_generate->setObjectName(QStringLiteral("patientGeneratePassword"));
    m_generate->setToolTip(s.generatePassword());
    m_generate->setAutoRaise(true);
    m_generate->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 22));
    m_generate->setIconSize(QSize(22, 22));
    // Replaces whatever was typed. The echo mode does not change, so a generated password stays
    // masked until the eye button is pressed.
    connect(m_generate, &QToolButton::clicked, this,
            [this] { m_password->setText(services::PatientAccountService::generatePassword()); });
    auto* passwordRow = new QWidget(this);
    auto* passwordLayout = new QHBoxLayout(passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(8);
    passwordLayout->addWidget(m_password, 1);
    passwordLayout->addWidget(m_generate, 0, Qt::AlignBottom);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* phoneBlock = new QWidget(this);
    auto* phoneColumn = new QVBoxLayout(phoneBlock);
    phoneColumn->setContentsMargins(0, 0, 0, 0);
    phoneColumn->setSpacing(2);
    phoneColumn->addWidget(m_phone);
    phoneColumn->addWidget(m_phoneHint);
    column->addWidget(m_name);
    column->addWidget(phoneBlock);
    column->addWidget(m_birthDate);

    // Everything added to rest goes either straight into the form or into the collapsible part.
    // With the collapsible layout, the notes, referral, price and password therefore fold away
    // together.
    QVBoxLayout* rest = column;
    if (options.collapsibleOtherInformation) {
        column->addWidget(labelled(s.gender(), m_gender));
        if (m_allergies)
            column->addWidget(m_allergies);
        m_toggle = new QPushButton(this);
        m_toggle->setObjectName(QStringLiteral("patientOtherInformation"));
        m_toggle->setProperty("variant", QStringLiteral("text"));
        connect(m_toggle, &QPushButton::clicked, this, [this] { setOtherInformationShown(!m_other->isVisible()); });
        column->addWidget(m_toggle, 0, Qt::AlignLeading);
        m_other = new QWidget(this);
        rest = new QVBoxLayout(m_other);
        rest->setContentsMargins(0, 0, 0, 0);
        rest->setSpacing(16);
        column->addWidget(m_other);
        rest->addWidget(pair(labelled(s.bloodType(), m_bloodType), nullptr));
        rest->addWidget(pair(m_location, labelled(s.maritalStatus(), m_marital)));
        // Hidden before updateToggle, which reads the visibility to choose the button's text and
        // arrow.
        m_other->hide();
        updateToggle();
    } else {
        column->addWidget(pair(labelled(s.gender(), m_gender), labelled(s.bloodType(), m_bloodType)));
        column->addWidget(pair(m_location, labelled(s.maritalStatus(), m_marital)));
        if (m_allergies)
            column->addWidget(m_allergies);
        if (m_medications) {
            column->addWidget(m_medications);
            column->addWidget(m_conditions);
        }
    }
    if (m_notes)
        rest->addWidget(labelled(s.notes(), m_notes));
    if (m_referral) {
        auto* referralBlock = new QWidget(this);
        auto* referralColumn = new QVBoxLayout(referralBlock);
        referralColumn->setContentsMargins(0, 0, 0, 0);
        referralColumn->setSpacing(2);
        referralColumn->addWidget(m_referral);
        referralColumn->addWidget(FormDetail::hintLabel(s.referralHint(), this));
        rest->addWidget(referralBlock);
    }
    auto* priceBlock = new QWidget(this);
    auto* priceColumn = new QVBoxLayout(priceBlock);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(2);
    priceColumn->addWidget(m_price);
    priceColumn->addWidget(priceHint);
    rest->addWidget(priceBlock);
    rest->addWidget(divider);
    rest->addWidget(passwordRow);
    // Takes up the spare height, so the fields stay together at the top when the form is taller
    // than they need.
    column->addStretch(1);

    // Tab walks the fields as they read, row by row and within a row from its start side; the order the
    // fields were made in puts the second half of a row first. A field hands its focus on to its line: it is
    // the field that moves in the order, with its line inside, or Tab would still reach the field's old place
    // and go round the same few fields for ever.
    const auto edit = [](widgets::TextField* field) -> QWidget* {
        if (field)
            field->setFocusPolicy(field->edit()->focusPolicy());
        return field;
    };
    // Fields missing from this form are null here and are dropped before linking. A form without
    // medical facts and referral goes from marital status straight to the price.
    QList<QWidget*> order { edit(m_name), edit(m_phone), edit(m_birthDate), m_gender };
    if (options.collapsibleOtherInformation)
        order << edit(m_allergies) << m_toggle << m_bloodType << edit(m_location) << m_marital;
    else
        order << m_bloodType << edit(m_location) << m_marital << edit(m_allergies) << edit(m_medications)
              << edit(m_conditions);
    order << m_notes << edit(m_referral) << edit(m_price) << edit(m_password) << m_showPassword << m_generate;
    order.removeAll(nullptr);
    // Each call links one neighbour to the next, so the pairs have to be set from front to back to
    // form a single chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

// Adding the field to this layout also makes the new block its parent, so hiding the block hides
// the caption and the field together.
QWidget* PatientForm::labelled(const QString& label, QWidget* field)
{
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label, block);
    caption->setProperty("textStyle", QStringLiteral("fieldLabel"));
    layout->addWidget(caption);
    layout->addWidget(field);
    return block;
}

// Both halves have the same stretch and so share the width. Bottom alignment keeps the input lines
// level when one side is taller. Without a second widget a stretch takes the other half, so the
// first does not grow across the row.
QWidget* PatientForm::pair(QWidget* first, QWidget* second)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(first, 1, Qt::AlignBottom);
    if (second)
        layout->addWidget(second, 1, Qt::AlignBottom);
    else
        layout->addStretch(1);
    return row;
}

// Loads the stored values through setText, which does not trigger the textEdited handlers. An
// error already on screen is therefore not cleared by them.
void PatientForm::fill(const models::Patient& p)
{
    m_name->setText(p.fullName);
    m_phone->setText(services::ContactService::shown(p.phone));
    m_birthDate->setText(utils::showStoredDay(p.dateOfBirth));
    // Remembered as the box shows it, not as stored, since birthDateReadable compares it with the
    // box's text.
    m_loadedBirthDate = m_birthDate->text();
    setChoice(m_gender, p.gender);
    setChoice(m_bloodType, p.bloodType);
    setChoice(m_marital, p.maritalStatus);
    m_location->setText(p.location.value_or(QString()));
    if (m_allergies)
        m_allergies->setText(p.allergies.join(QStringLiteral(", ")));
    if (m_medications) {
        m_medications->setText(p.activeMedications.join(QStringLiteral(", ")));
        m_conditions->setText(p.chronicConditions.join(QStringLiteral(", ")));
    }
    if (m_notes)
        m_notes->setPlainText(p.notes.value_or(QString()));
    if (m_referral)
        m_referral->setText(p.referral.join(QStringLiteral(", ")));
    m_price->setText(p.visitPrice ? utils::storedWholeText(*p.visitPrice) : QString());
}

// The search is exact, including case: a stored "Married" does not match the code "married" and
// gets an entry of its own. A second fill with the same value finds that entry and adds no
// duplicate.
void PatientForm::setChoice(QComboBox* box, const std::optional<QString>& stored)
{
    if (!stored || stored->isEmpty()) {
        box->setCurrentIndex(0);
        return;
    }
    int index = box->findData(*stored);
    // A stored value outside the choices shows as stored and is written back unchanged.
    if (index < 0) {
        box->addItem(*stored, *stored);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// Reads the item data, never the visible text, so the result does not depend on the language.
std::optional<QString> PatientForm::choiceOf(const QComboBox* box)
{
    const QString value = box->currentData().toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString PatientForm::name() const
{
    return m_name->text().trimmed();
}

QString PatientForm::phoneText() const
{
    return m_phone->text().trimmed();
}

std::optional<QString> PatientForm::dateOfBirth() const
{
    // A typed day in any form the reader takes is stored as a day; a stored text kept as loaded stays as it is.
    const utils::TypedDay typed = utils::readTypedDay(m_birthDate->text());
    // Only a text the reader takes as a day is converted here. An empty box, or a stored text that
    // is no plain day, goes through the second conversion.
    if (typed.kind == utils::TypedDay::Kind::day)
        return utils::storedDay(typed.day);
    return utils::storedDayFromShown(m_birthDate->text());
}

// A text unchanged since fill() passes even when the reader cannot make a day of it, so an old
// free-form entry does not block changes to other fields. Once it is edited, it has to be a day or
// empty.
bool PatientForm::birthDateReadable() const
{
    const QString typed = m_birthDate->text();
    return typed == m_loadedBirthDate || utils::readTypedDay(typed).kind != utils::TypedDay::Kind::unreadable;
}

std::optional<QString> PatientForm::gender() const
{
    return choiceOf(m_gender);
}

std::optional<QString> PatientForm::bloodType() const
{
    return choiceOf(m_bloodType);
}

std::optional<QString> PatientForm::maritalStatus() const
{
    return choiceOf(m_marital);
}

std::optional<QString> PatientForm::location() const
{
    return utils::trimmedOrNone(m_location->text());
}

// A form without notes and a form with empty notes both give no value. A caller that writes the
// result must know whether the field was on screen, or it would erase stored notes; the same goes
// for the lists below.
std::optional<QString> PatientForm::notes() const
{
    return m_notes ? utils::trimmedOrNone(m_notes->toPlainText()) : std::nullopt;
}

QStringList PatientForm::allergies() const
{
    return m_allergies ? splitNames(m_allergies->text()) : QStringList();
}

QStringList PatientForm::activeMedications() const
{
    return m_medications ? splitNames(m_medications->text()) : QStringList();
}

QStringList PatientForm::chronicConditions() const
{
    return m_conditions ? splitNames(m_conditions->text()) : QStringList();
}

QStringList PatientForm::referral() const
{
    return m_referral ? splitNames(m_referral->text()) : QStringList();
}

std::optional<double> PatientForm::visitPrice() const
{
    return readPrice(m_price->text());
}

// Trimmed, so a space picked up while pasting does not become part of the login.
QString PatientForm::password() const
{
    return m_password->text().trimmed();
}

void PatientForm::setPassword(const QString& password)
{
    m_password->setText(password);
}

// An empty text clears the error and brings the format hint back; otherwise the hint gives way to
// the message, so the two never show together.
void PatientForm::setPhoneError(const QString& text)
{
    m_phone->setErrorText(text);
    m_phoneHint->setVisible(text.isEmpty());
}

QString PatientForm::phoneError() const
{
    return m_phone->errorText();
}

// Locks the button that folds the extra fields; a form without that part has nothing to do here.
void PatientForm::setBusy(bool busy)
{
    if (m_toggle)
        m_toggle->setEnabled(!busy);
}

// isVisibleTo asks whether the part would show once the form does. isVisible would say no for an
// open part while the dialog itself is not yet on screen. A form that does not fold counts as
// fully shown.
bool PatientForm::otherInformationShown() const
{
    return !m_other || m_other->isVisibleTo(const_cast<PatientForm*>(this));
}

void PatientForm::setOtherInformationShown(bool shown)
{
    if (!m_other)
        return;
    // The visibility changes first, because updateToggle derives the button's text and icon from
    // it.
    m_other->setVisible(shown);
    updateToggle();
}

// Empty pieces are dropped, so "a, , b," gives "a" and "b", and an empty text gives an empty list
// rather than one empty name. It reads back the comma-separated text that fill() writes.
QStringList PatientForm::splitNames(const QString& text)
{
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

utils::NumberRule PatientForm::priceRule()
{
    utils::NumberRule rule = utils::amountRule();
    rule.whenEmpty = 0; // read as "no price of the patient's own" by readPrice
    return rule;
}

// The rule turns an empty box into 0, so the text is tested as well to keep "no own price" apart
// from a price of 0. An unreadable text also gives no value; a caller that must report it has to
// read the text with priceRule itself.
std::optional<double> PatientForm::readPrice(const QString& text)
{
    const utils::TypedNumber price = utils::readTypedNumber(text, priceRule());
    if (!price.ok() || text.trimmed().isEmpty())
        return std::nullopt;
    return price.value;
}

// Sees the birth date line's events before the line does. Returning true ends the event there;
// anything else goes on and typing works as usual.
bool PatientForm::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release, so the press has already reached the line and given it focus when the
    // signal goes out. A disabled form sends no request.
    if (watched == m_birthDate->edit() && event->type() == QEvent::MouseButtonRelease && isEnabled()) {
        emit birthDateRequested();
        return true;
    }
    if (watched == m_birthDate->edit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Down counts only together with Alt; a bare Down passes on to the line.
        if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier)) {
            emit birthDateRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The button has no other source for its text and icon, so each change of the folding part must be
// followed by this call.
void PatientForm::updateToggle()
{
    if (!m_toggle)
        return;
    const bool open = m_other->isVisibleTo(this);
    m_toggle->setText(open ? m_strings.hideOtherInformation() : m_strings.showOtherInformation());
    m_toggle->setIcon(widgets::IconProvider::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                                  AppColors::primary, 20));
}

// Sets the echo mode and the eye icon from one flag, so they cannot drift apart; the open eye
// means the password is readable.
void PatientForm::updatePasswordEcho()
{
    m_password->edit()->setEchoMode(m_passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    m_showPassword->setIcon(widgets::IconProvider::icon(
        m_passwordShown ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
        AppColors::mutedText, 20));
}

} // namespace screens
