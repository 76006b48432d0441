/*
 * Asks for a clinic code, an email and a password, and closes as accepted only once the connect
 * function has returned a clinic. The button and the Enter key in the password field both start
 * the same coroutine, which locks the form, awaits the login and then either stores the clinic and
 * accepts, or unlocks the form with an error text. While the login runs, m_connecting blocks both
 * a second attempt and closing through reject. Callers normally go through ask, which gives back
 * the clinic or nothing.
 */
#include "screens/lab/add_lab_clinic_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "services/lab/lab_clinic_service.h"
#include "services/tenant_exception.h"
#include "widgets/busy_button.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens {
namespace {

// Drops every character a clinic code cannot hold, typed or pasted: the field keeps the rest.
class ClinicCodeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Edits the text in place and moves the cursor to stand after the same kept characters. With
    // "ab c#1" and the cursor at 5, the text becomes "abc1" and the cursor 3, for a, b and c. The
    // answer is Acceptable even for an empty text, so connectClinic has to test for that itself.
    State validate(QString& input, int& position) const override
    {
        QString kept;
        int keptBefore = 0;
        for (int i = 0; i < input.size(); ++i) {
            const char16_t c = input.at(i).unicode();
            const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_' || c == u'-';
            if (!allowed)
                continue;
            kept.append(input.at(i));
            if (i < position)
                ++keptBefore;
        }
        input = kept;
        position = keptBefore;
        return Acceptable;
    }
};

// Adds a caption and an edit under it to the column. Both belong to the parent, so the returned
// pointer is only for further setup.
QLineEdit* field(const QString& name, const QString& label, QWidget* parent, QVBoxLayout* column)
{
    auto* caption = new QLabel(label, parent);
    caption->setProperty("textStyle", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    column->addWidget(edit);
    return edit;
}

} // namespace

AddLabClinicDialog::AddLabClinicDialog(const l10n::AppStrings& s, QWidget* parent, Connect connectWith)
    : QDialog(parent), m_strings(s), m_connectWith(std::move(connectWith))
{
    // An empty function means the real service; a caller may pass another with the same signature
    // to connect in its place.
    if (!m_connectWith)
        m_connectWith = &services::LabClinicService::connect;
    setObjectName(QStringLiteral("addLabClinicDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.addClinic());
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The dialog's width is fixed below and the long labels wrap, so the form needs to scroll only
    // up and down.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);
    auto* title = new QLabel(s.addClinic(), body);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    auto* hint = new QLabel(s.labLoginInfo(), body);
    hint->setProperty("textStyle", QStringLiteral("hint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_code = field(QStringLiteral("labClinicCode"), s.clinicCodeLabel(), body, column);
    m_code->setValidator(new ClinicCodeValidator(m_code));
    m_code->addAction(widgets::IconProvider::icon(QStringLiteral("vpn_key"), AppColors::primary, 18), QLineEdit::LeadingPosition);
    m_code->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    widgets::makeLeftToRightField(m_code, widgets::LtrField::code);
    m_email = field(QStringLiteral("labClinicEmail"), s.email(), body, column);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    widgets::makeLeftToRightField(m_email, widgets::LtrField::code);
    m_password = field(QStringLiteral("labClinicPassword"), s.password(), body, column);
    m_password->setEchoMode(QLineEdit::Password);
    connect(m_password, &QLineEdit::returnPressed, this, [this] { connectClinic(); });
    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("labClinicError"));
    m_error->setProperty("textStyle", QStringLiteral("error"));
    m_error->setWordWrap(true);
    // Room for four lines and 4 pixels more, 68 at a line spacing of 16, so a long message cannot
    // stretch the form without limit.
    m_error->setMaximumHeight(m_error->fontMetrics().lineSpacing() * 4 + 4);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &AddLabClinicDialog::reject);
    m_connect = new widgets::BusyButton(s.connect(), this);
    m_connect->setObjectName(QStringLiteral("labClinicConnect"));
    m_connect->setIcon(widgets::IconProvider::icon(QStringLiteral("link"), AppColors::onPrimary, 18));
    connect(m_connect, &QPushButton::clicked, this, [this] { connectClinic(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    outer->addLayout(buttons);
    setFixedWidth(380);
    widgets::fitDialogToContent(this, scroll);
    m_code->setFocus();
}

std::optional<models::LabClinic> AddLabClinicDialog::ask(QWidget* parent, const l10n::AppStrings& strings)
{
    return widgets::execOwnedDialog(
        new AddLabClinicDialog(strings, parent), [](AddLabClinicDialog* d) -> std::optional<models::LabClinic> {
            // Accepted is reached only after connectClinic has stored the clinic, so the value
            // read below is set.
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->clinic();
        });
}

// Rethrows the stored exception to sort it by type and then by code. The pointer must not be null,
// as std::rethrow_exception requires. A code not listed leaves its handler without returning and
// ends, like any other exception, at the connection error.
QString AddLabClinicDialog::failureText(const l10n::AppStrings& s, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::LabClinicException& e) {
        if (e.code() == QLatin1String("NOT_A_LAB"))
            return s.notALabAccount();
        if (e.code() == QLatin1String("BAD_LOGIN"))
            return s.badLabLogin();
        if (e.code() == QLatin1String("ALREADY_ADDED"))
            return s.clinicAlreadyAdded();
    } catch (const services::TenantException& e) {
        if (e.code() == QLatin1String("NOT_FOUND"))
            return s.codeNotFound();
        if (e.code() == QLatin1String("INVALID"))
            return s.invalidCode();
    } catch (...) {
    }
    return s.connectionError();
}

// Locks or unlocks the whole form together with the flag that reject and connectClinic read; the
// two must change together, or the form could stay locked with no login running.
void AddLabClinicDialog::setConnecting(bool connecting)
{
    m_connecting = connecting;
    m_code->setEnabled(!connecting);
    m_email->setEnabled(!connecting);
    m_password->setEnabled(!connecting);
    m_cancel->setEnabled(!connecting);
    m_connect->setBusy(connecting);
    m_connect->setText(connecting ? m_strings.connecting() : m_strings.connect());
    m_connect->setEnabled(!connecting);
}

void AddLabClinicDialog::reject()
{
    // QDialog sends Escape and the window's close button through reject as well, so neither closes
    // the dialog during a login.
    if (m_connecting)
        return;
    QDialog::reject();
}

// The callers drop the returned task; a QCoro task runs on without it. Whatever happens after the
// await must allow for the dialog having been destroyed in the meantime.
QCoro::Task<void> AddLabClinicDialog::connectClinic()
{
    if (m_connecting)
        co_return;
    const QString code = m_code->text();
    const QString email = m_email->text();
    const QString password = m_password->text();
    // Nothing is sent and no message is shown while a field is empty. Spaces alone count as empty
    // for the code and the email but not for the password, where they may be meant.
    if (code.trimmed().isEmpty() || email.trimmed().isEmpty() || password.isEmpty())
        co_return;
    // Taken before the await, while the dialog surely exists; it turns null if the dialog is
    // destroyed.
    QPointer<AddLabClinicDialog> self(this);
    setConnecting(true);
    m_error->hide();
    std::exception_ptr failure;
    std::optional<models::LabClinic> connected;
    try {
        QCoro::Task<models::LabClinic> connecting = m_connectWith(code, email, password);
        connected = co_await std::move(connecting);
    } catch (...) {
        // Kept rather than handled here, so that success and failure both pass the check on the
        // dialog first.
        failure = std::current_exception();
    }
    // From here on members are reached through self only, after this test; failureText is static
    // and needs no dialog.
    if (!self)
        co_return;
    self->setConnecting(false);
    if (failure) {
        qDebug().noquote() << QStringLiteral("[LabClinicsScreen] connect failed: ") + services::failureText(failure);
        self->m_error->setText(failureText(self->m_strings, failure));
        self->m_error->show();
        co_return;
    }
    // Stored before accept, because ask reads the clinic as soon as the dialog has closed.
    self->m_clinic = connected;
    self->accept();
}

} // namespace screens
