#include "screens/auth/first_admin_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/state_error.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

FirstAdminDialog::FirstAdminDialog(const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_strings(s), m_name(new widgets::TextField(s.fullName(), this)),
      m_email(new widgets::TextField(s.email(), this)), m_password(new widgets::TextField(s.password(), this)),
      m_create(new widgets::BusyButton(s.createAccount(), this)), m_cancel(new QPushButton(s.cancel(), this))
{
    setObjectName(QStringLiteral("firstAdminDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.firstAdminSetup());
    auto* title = new QLabel(s.firstAdminSetup(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* info = new QLabel(s.firstAdminInfo(), this);
    info->setWordWrap(true);
    info->setProperty("textStyle", QStringLiteral("hint"));
    m_password->edit()->setEchoMode(QLineEdit::Password);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &FirstAdminDialog::create);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(info);
    column->addWidget(m_name);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addLayout(buttons);
    setMinimumWidth(420);
}

void FirstAdminDialog::create()
{
    if (m_busy)
        return;
    // Nothing is trimmed here: blanks count as characters.
    const QString name = m_name->text();
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (name.isEmpty() || email.isEmpty() || password.size() < services::AuthService::minPasswordLength)
        return;
    runCreate(name, email, password);
}

QCoro::Task<void> FirstAdminDialog::runCreate(QString name, QString email, QString password)
{
    QPointer<FirstAdminDialog> self(this);
    m_busy = true;
    m_create->setBusy(true);
    try {
        const services::AuthService auth;
        co_await auth.registerFirstAdmin(name, email, password);
        if (!self)
            co_return;
        m_busy = false;
        m_create->setBusy(false);
        emit created();
        accept();
        co_return;
    } catch (const services::StateError&) {
        if (!self)
            co_return;
        m_closedBeforeCreate = true;
        emit setupClosed();
        m_busy = false;
        m_create->setBusy(false);
        reject();
        co_return;
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << QStringLiteral("[login] first-admin create failed: ") + error.code() +
                                  QLatin1Char(' ') + error.message();
        if (!self)
            co_return;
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
    m_busy = false;
    m_create->setBusy(false);
}

} // namespace screens
