#include "screens/staff/create_staff_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

CreateStaffDialog::CreateStaffDialog(const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_strings(s), m_name(new widgets::TextField(s.fullName(), this)),
      m_email(new widgets::TextField(s.email(), this)), m_password(new widgets::TextField(s.password(), this)),
      m_role(new QComboBox(this)), m_create(new widgets::BusyButton(s.createAccount(), this)),
      m_cancel(new QPushButton(s.cancel(), this))
{
    setObjectName(QStringLiteral("createStaffDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.createAccount());
    auto* title = new QLabel(s.createAccount(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    m_password->edit()->setEchoMode(QLineEdit::Password);
    m_role->addItem(s.doctor(), models::Roles::doctor);
    m_role->addItem(s.receptionist(), models::Roles::receptionist);
    m_role->addItem(s.labTechnician(), models::Roles::lab);
    m_role->setCurrentIndex(0);
    auto* roleLabel = new QLabel(s.role(), this);
    roleLabel->setProperty("textStyle", QStringLiteral("caption"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &CreateStaffDialog::create);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_name);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addWidget(roleLabel);
    column->addWidget(m_role);
    column->addLayout(buttons);
    setMinimumWidth(420);
}

void CreateStaffDialog::create()
{
    if (m_busy)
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
    m_busy = true;
    m_create->setBusy(true);
    m_cancel->setEnabled(false);
    try {
        const services::AuthService auth;
        const std::optional<models::AppUser> user = co_await auth.createUser(name, email, password, role);
        if (!self)
            co_return;
        m_createdUser = user;
        m_busy = false;
        m_create->setBusy(false);
        accept();
        co_return;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] create account failed: ") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    widgets::MessageBar::showError(this, m_strings.somethingWentWrong());
    m_busy = false;
    m_create->setBusy(false);
    m_cancel->setEnabled(true);
}

} // namespace screens
