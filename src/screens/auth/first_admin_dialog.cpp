/*
 * Registers the first administrator from the fields of the account dialog and reports the outcome
 * through signals and the dialog's result. create() passes a checked account to runCreate(), which
 * keeps the dialog busy while the service works. It then accepts on success, rejects when the
 * set-up was already done, and stays open with a message on other errors.
 */
#include "screens/auth/first_admin_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/state_error.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

namespace screens {

FirstAdminDialog::FirstAdminDialog(const l10n::AppStrings& s, QWidget* parent)
    : AccountDialog(s, s.firstAdminSetup(), s.firstAdminInfo(), Cancel::AlwaysEnabled, parent), m_strings(s)
{
    setObjectName(QStringLiteral("firstAdminDialog"));
    connect(actionButton(), &QPushButton::clicked, this, &FirstAdminDialog::create);
}

void FirstAdminDialog::create()
{
    // Blanks count as characters.
    if (const std::optional<Account> account = readyAccount())
        runCreate(account->name, account->email, account->password);
}

QCoro::Task<void> FirstAdminDialog::runCreate(QString name, QString email, QString password)
{
    // The dialog can be destroyed during the wait, so every path tests self before it touches a
    // member.
    QPointer<FirstAdminDialog> self(this);
    setBusy(true);
    try {
        const services::AuthService auth;
        co_await auth.registerFirstAdmin(name, email, password);
        if (!self)
            co_return;
        setBusy(false);
        emit created();
        accept();
        co_return;
    } catch (const services::StateError&) {
        if (!self)
            co_return;
        // Set before reject(), because the login screen reads it after the dialog ends to tell
        // this closing from a cancel.
        m_closedBeforeCreate = true;
        emit setupClosed();
        setBusy(false);
        reject();
        co_return;
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << QStringLiteral("[login] first-admin create failed: ") + error.code() +
                                  QLatin1Char(' ') + error.message();
        if (!self)
            co_return;
        // A refusal by the database also means the set-up is closed, so the link behind the dialog
        // goes. Here the dialog stays open with its message, and closedBeforeCreate() remains
        // false.
        const bool refused = error.code() == QLatin1String("permission-denied");
        if (refused)
            emit setupClosed();
        widgets::MessageBar::showError(this, refused ? m_strings.firstAdminClosed() : m_strings.somethingWentWrong());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] first-admin create failed: ") + QString::fromUtf8(error.what());
        if (!self)
            co_return;
        widgets::MessageBar::showError(this, m_strings.somethingWentWrong());
    }
    // Reached by the errors that leave the dialog open, so the button works again.
    setBusy(false);
}

} // namespace screens
