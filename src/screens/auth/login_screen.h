#pragma once

#include "models/app_user.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n
namespace widgets {
class BusyButton;
class ClinicLogo;
class LanguageButtons;
class TextField;
} // namespace widgets

namespace screens {

// What the main window shows while nobody is signed in: e-mail and password, the password-reset e-mail,
// the very first administrator while the clinic has none, the interface language, and switching clinic.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    using OnSignedIn = std::function<void(const models::AppUser&)>;

    LoginScreen(l10n::LocaleProvider& locale, OnSignedIn onSignedIn, QWidget* parent = nullptr);
    ~LoginScreen() override;

    widgets::TextField* emailField() const { return m_email; }
    widgets::TextField* passwordField() const { return m_password; }
    widgets::BusyButton* signInButton() const { return m_signIn; }
    QPushButton* forgotButton() const { return m_forgot; }
    QPushButton* firstAdminButton() const { return m_firstAdmin; }
    QPushButton* switchClinicButton() const { return m_switchClinic; }
    QLabel* errorBox() const { return m_errorBox; }
    bool isBusy() const { return m_busy; }
    bool firstAdminShown() const { return m_firstAdminOpen; }

    void signIn();
    void openResetDialog();
    void openFirstAdminDialog();
    void switchClinic();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Where a person signing in types next: the e-mail, or the password when the e-mail is known.
    void focusTyping();
    void retranslate();
    void setError(std::function<QString(const l10n::AppStrings&)> error);
    void setFirstAdminOpen(bool open);
    QCoro::Task<void> askFirstAdminOpen();
    QCoro::Task<void> runSignIn(QString email, QString password);
    QCoro::Task<void> runSwitchClinic();

    l10n::LocaleProvider& m_locale;
    OnSignedIn m_onSignedIn;
    bool m_busy = false;
    bool m_firstAdminOpen = false;
    std::unique_ptr<cloud::Subscription> m_firstAdminWatch;
    std::function<QString(const l10n::AppStrings&)> m_error;

    widgets::ClinicLogo* m_logo;
    QLabel* m_title;
    QLabel* m_subtitle;
    widgets::TextField* m_email;
    widgets::TextField* m_password;
    QToolButton* m_eye;
    QLabel* m_errorBox;
    widgets::BusyButton* m_signIn;
    QPushButton* m_forgot;
    QPushButton* m_firstAdmin;
    widgets::LanguageButtons* m_languages;
    QPushButton* m_switchClinic;
};

} // namespace screens
