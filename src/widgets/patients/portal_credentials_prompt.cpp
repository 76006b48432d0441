/*
 * Shows a newly made portal login in a modal dialog and, if the user agrees, passes a ready
 * message to the contact service. showFor runs the whole course: it composes the message, waits
 * for the answer in exec and sends only on acceptance. composeMessage needs no dialog, so other
 * widgets can build the same text for their own send buttons.
 */
#include "widgets/patients/portal_credentials_prompt.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/message_settings_provider.h"
#include "services/patients/contact_service.h"
#include "services/tenant_service.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

// The buttons end the dialog through accept and reject and send nothing themselves, so the result
// of exec is all that showFor has to go by.
PortalCredentialsPrompt::PortalCredentialsPrompt(const l10n::AppStrings& s, const QString& phone,
                                                 const QString& password, QWidget* parent)
    : QDialog(parent), m_close(new QPushButton(s.close(), this)), m_send(new QPushButton(s.sendWhatsApp(), this))
{
    setObjectName(QStringLiteral("portalCredentialsPrompt"));
    setWindowTitle(s.patientCreated());
    setLayoutDirection(s.direction());
    auto* title = new QLabel(s.patientCreated(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* created = new QLabel(s.portalAccountCreated(), this);
    created->setWordWrap(true);
    // The label shows the phone as ContactService::shown gives it; the message and the sending use
    // the phone as passed in.
    auto* phoneLine = new QLabel(s.phone() + QStringLiteral(": ") + services::ContactService::shown(phone), this);
    phoneLine->setObjectName(QStringLiteral("portalPhoneLine"));
    auto* passwordLine = new QLabel(s.portalPassword() + QStringLiteral(": ") + password, this);
    passwordLine->setObjectName(QStringLiteral("portalPasswordLine"));
    // Selectable, so the password can be copied by hand when it is not sent.
    passwordLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* question = new QLabel(s.sendCredentialsWhatsApp(), this);
    question->setWordWrap(true);

    m_close->setProperty("variant", QStringLiteral("text"));
    m_send->setIcon(IconProvider::icon(QStringLiteral("send"), AppColors::onPrimary, 18, s.direction()));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16); // as the confirm dialog's: a nested row would take its column's none
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_send);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    // With no spacing of its own, the column has just the gaps added below, and the phone and
    // password lines stay together as a pair.
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(created);
    column->addSpacing(8);
    column->addWidget(phoneLine);
    column->addWidget(passwordLine);
    column->addSpacing(16);
    column->addWidget(question);
    column->addSpacing(20);
    column->addLayout(buttons);
    // Shrunk by hand, the wrapped question keeps the lines it needs.
    setDialogMinimumWidth(this, 380);
}

// Fills the template's placeholders. A missing clinic name falls back to the brand's Latin name
// and a missing portal address to a dash, so neither stops the message.
QString PortalCredentialsPrompt::composeMessage(const l10n::AppStrings& s, const QString& name, const QString& phone,
                                                const QString& password, const QString& logTag)
{
    const std::optional<QString> portal = services::TenantService::portalUrl();
    // The line carries the caller's tag and no patient data; with the tag "[portal]" it begins
    // "[portal] no portalUrl in config".
    if (!portal)
        qDebug().noquote() << logTag + QStringLiteral(" no portalUrl in config — check clinic setup");
    // A provider is created and loaded for each message and dropped afterwards, so no settings are
    // held between calls.
    l10n::MessageSettingsProvider messages;
    messages.loadSaved();
    return messages.compose(QStringLiteral("portalAccount"), s.localeCode(),
        { { QStringLiteral("{name}"), name },
            { QStringLiteral("{clinic}"), services::TenantService::clinicName().value_or(Brand::latinName()) },
            { QStringLiteral("{link}"), portal.value_or(QStringLiteral("-")) }, { QStringLiteral("{phone}"), phone },
            { QStringLiteral("{password}"), password } });
}

// Blocks in a nested event loop until the prompt is answered. The phone is a reference that is
// read again after that loop, so the caller's string must last until this returns.
void PortalCredentialsPrompt::showFor(QWidget* anchor, const l10n::AppStrings& strings, const QString& name,
                                   const QString& phone, const QString& password, const QString& logTag)
{
    if (!anchor)
        return;
    const QString message = composeMessage(strings, name, phone, password, logTag);
    // On the heap: the anchor may go while the prompt is open, and takes the prompt with it.
    QPointer<PortalCredentialsPrompt> prompt = new PortalCredentialsPrompt(strings, phone, password, anchor);
    // If the anchor is destroyed meanwhile, the prompt goes with it, exec returns Rejected and
    // nothing is sent.
    const int answer = prompt->exec();
    // The QPointer is null when the anchor has already taken the prompt, and deleting null does
    // nothing.
    delete prompt.data();
    if (answer == QDialog::Accepted)
        services::ContactService().whatsapp(phone, message);
}

} // namespace widgets
