/*
 * Creates a staff account from the details entered in the dialog and the role picked in its combo
 * box. The action button leads to create(), which starts the runCreate() coroutine only when
 * readyAccount() yields an account. On success the user is stored before the dialog is accepted,
 * so createdUser() is already set when it closes; on failure the dialog stays open with a message.
 */
#include "screens/staff/create_staff_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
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
    : AccountDialog(s, s.createAccount(), QString(), Cancel::DisabledWhileBusy, parent), m_strings(s)
{
    setObjectName(QStringLiteral("createStaffDialog"));
    auto* roleLabel = new QLabel(s.role(), this);
    roleLabel->setProperty("textStyle", QStringLiteral("caption"));
    addRow(roleLabel);
    m_role = new QComboBox(this);
    // Each item carries the role value as data beside its translated label; create() reads the
    // data, so the language never affects the role sent.
    m_role->addItem(s.doctor(), models::Roles::doctor);
    m_role->addItem(s.receptionist(), models::Roles::receptionist);
    m_role->addItem(s.labTechnician(), models::Roles::lab);
    m_role->setCurrentIndex(0);
    addRow(m_role);
    connect(actionButton(), &QPushButton::clicked, this, &CreateStaffDialog::create);
}

void CreateStaffDialog::create()
{
    // The service trims the e-mail.
    if (const std::optional<Account> account = readyAccount())
        runCreate(account->name, account->email, account->password, m_role->currentData().toString());
}

// The strings are taken by value because the coroutine outlives create()'s locals once it
// suspends.
QCoro::Task<void> CreateStaffDialog::runCreate(QString name, QString email, QString password, QString role)
{
    QPointer<CreateStaffDialog> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        const services::AuthService auth;
        const std::optional<models::AppUser> user = co_await auth.createUser(name, email, password, role);
        // The dialog may be destroyed during the request, so members are touched only after this
        // check.
        if (!self)
            co_return;
        m_createdUser = user;
        setBusy(false);
        accept();
        co_return;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] create account failed: ") + QString::fromUtf8(error.what());
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    widgets::MessageBar::showError(this, services::failureMessage(failure, m_strings));
    setBusy(false);
}

} // namespace screens
