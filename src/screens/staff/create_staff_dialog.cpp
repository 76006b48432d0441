#include "screens/staff/create_staff_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace screens {

CreateStaffDialog::CreateStaffDialog(const l10n::AppStrings& s, QWidget* parent)
    : FormDialog(s.createAccount(), s.cancel(), s.createAccount(), s.direction(), Cancel::DisabledWhileBusy, parent),
      m_strings(s)
{
    setObjectName(QStringLiteral("createStaffDialog"));
    m_name = addField(s.fullName());
    m_email = addField(s.email());
    m_password = addField(s.password(), true);
    auto* roleLabel = new QLabel(s.role(), this);
    roleLabel->setProperty("textStyle", QStringLiteral("caption"));
    addRow(roleLabel);
    m_role = new QComboBox(this);
    m_role->addItem(s.doctor(), models::Roles::doctor);
    m_role->addItem(s.receptionist(), models::Roles::receptionist);
    m_role->addItem(s.labTechnician(), models::Roles::lab);
    m_role->setCurrentIndex(0);
    addRow(m_role);
    connect(actionButton(), &QPushButton::clicked, this, &CreateStaffDialog::create);
    setMinimumWidth(420);
}

void CreateStaffDialog::create()
{
    if (isBusy())
        return;
    // Nothing is trimmed here; the service trims the e-mail.
    const QString name = m_name->text();
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (name.isEmpty() || email.isEmpty() || password.size() < services::AuthService::minPasswordLength)
        return;
    runCreate(name, email, password, m_role->currentData().toString());
}

QCoro::Task<void> CreateStaffDialog::runCreate(QString name, QString email, QString password, QString role)
{
    QPointer<CreateStaffDialog> self(this);
    setBusy(true);
    try {
        const services::AuthService auth;
        const std::optional<models::AppUser> user = co_await auth.createUser(name, email, password, role);
        if (!self)
            co_return;
        m_createdUser = user;
        setBusy(false);
        accept();
        co_return;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] create account failed: ") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    widgets::MessageBar::showError(this, m_strings.somethingWentWrong());
    setBusy(false);
}

} // namespace screens
