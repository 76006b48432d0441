/*
 * Signs a user in with e-mail and password, and offers a password reset, the first administrator's
 * set-up and a change of clinic. signIn() checks the fields and runSignIn() asks the service, then
 * either passes the user to the owner's callback or shows an error. Texts are set in
 * retranslate(), which runs once at construction and again when the language changes. The set-up
 * link starts hidden, appears after a check with the service and is withdrawn when the set-up
 * closes. Each flow that waits holds a QPointer, because the screen can be replaced meanwhile.
 */
#include "screens/auth/login_screen.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/value.h"
#include "screens/auth/first_admin_dialog.h"
#include "screens/auth/reset_password_dialog.h"
#include "screens/startup/restart_required_app.h"
#include "services/auth_service.h"
#include "services/lab/lab_clinic_service.h"
#include "services/tenant_service.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/centred_card.h"
#include "widgets/clinic_logo.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/language_buttons.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cstdlib>

namespace screens {

namespace login_screen_detail {

// With this width, kButtonRoom below comes to 420 - 56 - 32 - 12 = 320 pixels for a text button's
// label.
constexpr int kCardWidth = 420;
// The card's margins and a text button's own padding, with a few pixels for the focus ring's share of it.
constexpr int kButtonRoom = kCardWidth - 2 * 28 - 32 - 12;

// A text button's label broken into two lines, at the space nearest its middle, when one line is wider than
// the card: a button never wraps by itself and would be cut.
QString inTwoLinesIfLong(const QString& text, const QFontMetrics& metrics)
{
    if (metrics.horizontalAdvance(text) <= kButtonRoom)
        return text;
    // In "Set up first administrator" the middle is 13 and the spaces stand at 3, 6 and 12. The
    // one at 12 is nearest, which gives "Set up first" above "administrator". Of two spaces
    // equally near, the earlier one wins.
    const int middle = int(text.size()) / 2;
    int best = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    }
    // A single long word has no place to break and is returned whole.
    if (best < 0)
        return text;
    // The line break takes the place of the space, so neither line has a stray blank at the break.
    return text.left(best) + QLatin1Char('\n') + text.mid(best + 1);
}

} // namespace login_screen_detail

LoginScreen::LoginScreen(l10n::LocaleProvider& locale, OnSignedIn onSignedIn, QWidget* parent)
    : QWidget(parent)
    , m_locale(locale)
    , m_onSignedIn(std::move(onSignedIn))
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("loginCard"));
    card->setProperty("card", true);
    // The card keeps its full width; a narrower window scrolls.
    card->setFixedWidth(login_screen_detail::kCardWidth);

    // The labels, fields and buttons are created without text here; retranslate() fills them in at
    // the end of the constructor.
    m_logo = new widgets::ClinicLogo(72, card);
    m_title = new QLabel(card);
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(card);
    m_subtitle->setProperty("textStyle", QStringLiteral("hint"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);

    m_email = new widgets::TextField(QString(), card);
    m_email->setObjectName(QStringLiteral("loginEmail"));
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = new widgets::TextField(QString(), card);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    m_password->edit()->setEchoMode(QLineEdit::Password);
    m_eye = new QToolButton(m_password->edit());
    m_eye->setObjectName(QStringLiteral("loginPasswordEye"));
    m_eye->setCursor(Qt::PointingHandCursor);
    m_eye->setAutoRaise(true);
    // The widget action places the button inside the password field, at the end of the line.
    auto* eyeAction = new QWidgetAction(m_password->edit());
    eyeAction->setDefaultWidget(m_eye);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        const bool hidden = m_password->edit()->echoMode() == QLineEdit::Password;
        m_password->edit()->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        // Run again for the eye's icon, which it picks from the echo mode just set.
        retranslate();
    });
    m_password->edit()->addAction(eyeAction, QLineEdit::TrailingPosition);
    // Enter in the password field takes the same way as the button, including its checks.
    connect(m_password->edit(), &QLineEdit::returnPressed, this, &LoginScreen::signIn);

    m_errorBox = new QLabel(card);
    m_errorBox->setObjectName(QStringLiteral("loginErrorBox"));
    m_errorBox->setWordWrap(true);
    m_errorBox->setStyleSheet(
        QStringLiteral("#loginErrorBox { color: %1; background: %2; border-radius: 8px; padding: 10px; }")
            .arg(theme::AppTheme::errorColor().name(),
                AppColors::withOpacity(theme::AppTheme::errorColor(), 0.08).name(QColor::HexArgb)));
    m_errorBox->hide();

    m_signIn = new widgets::BusyButton(QString(), card);
    m_signIn->setObjectName(QStringLiteral("loginButton"));
    m_signIn->setMinimumHeight(48);
    connect(m_signIn, &QPushButton::clicked, this, &LoginScreen::signIn);

    const auto textButton = [card](const QString& name) {
        auto* button = new QPushButton(card);
        button->setObjectName(name);
        button->setProperty("variant", QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_forgot = textButton(QStringLiteral("loginForgot"));
    connect(m_forgot, &QPushButton::clicked, this, &LoginScreen::openResetDialog);
    m_firstAdmin = textButton(QStringLiteral("loginFirstAdmin"));
    m_firstAdmin->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(AppColors::primary.name()));
    // Hidden until askFirstAdminOpen() gets its answer, so the link does not flash up in a clinic
    // that already has an administrator.
    m_firstAdmin->hide();
    connect(m_firstAdmin, &QPushButton::clicked, this, &LoginScreen::openFirstAdminDialog);
    m_languages = new widgets::LanguageButtons(locale, card);
    m_switchClinic = textButton(QStringLiteral("loginSwitchClinic"));
    connect(m_switchClinic, &QPushButton::clicked, this, &LoginScreen::switchClinic);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 20);
    column->setSpacing(12);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addSpacing(8);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addWidget(m_errorBox);
    column->addWidget(m_signIn);
    column->addWidget(m_forgot, 0, Qt::AlignHCenter);
    column->addWidget(m_firstAdmin, 0, Qt::AlignHCenter);
    column->addWidget(m_languages);
    column->addWidget(m_switchClinic, 0, Qt::AlignHCenter);

    widgets::placeCentredCard(this, card);

    connect(&m_locale, &l10n::LocaleProvider::changed, this, &LoginScreen::retranslate);
    // Has to come after all widgets exist, since it writes to each of them.
    retranslate();
    askFirstAdminOpen();
    // Made in this window or any other, the first administrator closes the offer at once.
    try {
        // The watch can close the offer but not open it: a value of true is ignored, and the link
        // appears through askFirstAdminOpen() alone. If the watch cannot be started, the screen
        // works on with that one check.
        m_firstAdminWatch = services::AuthService().watchFirstAdminOpen().listen([this](bool open) {
            if (!open)
                setFirstAdminOpen(false);
        });
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] first-admin not followed: ") + QString::fromUtf8(error.what());
    }
}

LoginScreen::~LoginScreen() = default;

// Someone signing in from the keys types at once.
void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* focused = QApplication::focusWidget();
    // A control of this screen that already has the focus keeps it, so showing the window again
    // does not move the cursor.
    if (focused && isAncestorOf(focused))
        return;
    focusTyping();
}

// With an e-mail already filled in, the password is what remains to be typed; otherwise the e-mail
// comes first.
void LoginScreen::focusTyping()
{
    (m_email->text().isEmpty() ? m_email->edit() : m_password->edit())->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::retranslate()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    const std::optional<QString> name = services::TenantService::clinicName();
    // A stored clinic name is shown without its outer blanks. A missing name, or one made of
    // blanks, gives the general title.
    m_title->setText(name && !name->trimmed().isEmpty() ? name->trimmed() : s.loginTitle());
    m_subtitle->setText(s.loginSubtitle());
    m_email->setLabel(s.email());
    m_password->setLabel(s.password());
    // A field's error text is its own label, so a field in error needs it again in the new
    // language. Fields without an error are left alone.
    if (m_email->hasError())
        m_email->setErrorText(s.email());
    if (m_password->hasError())
        m_password->setErrorText(s.password());
    // A hidden password shows the crossed-out eye and a visible one the open eye: the icon tells
    // the present state, not what a click will do.
    const bool hidden = m_password->edit()->echoMode() == QLineEdit::Password;
    m_eye->setIcon(widgets::IconProvider::icon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
        AppColors::mutedText, 20));
    m_signIn->setText(s.loginButton());
    // Measured in the buttons' own polished fonts (the text size grows them).
    m_forgot->ensurePolished();
    // Polishing applies the style's font before the text is measured. Without it the width could
    // be taken from another font and the label broken wrongly.
    m_firstAdmin->ensurePolished();
    m_forgot->setText(login_screen_detail::inTwoLinesIfLong(s.forgotAdminPassword(), m_forgot->fontMetrics()));
    m_firstAdmin->setText(login_screen_detail::inTwoLinesIfLong(s.firstAdminSetup(), m_firstAdmin->fontMetrics()));
    m_switchClinic->setText(s.switchClinic());
    m_switchClinic->setIcon(widgets::IconProvider::icon(QStringLiteral("swap_horiz"), AppColors::primary, 18));
    // m_error makes its text from the strings it is given, so a message already on screen changes
    // language too.
    m_errorBox->setText(m_error ? m_error(s) : QString());
    m_errorBox->setVisible(bool(m_error));
}

void LoginScreen::setError(std::function<QString(const l10n::AppStrings&)> error)
{
    // An empty function means no error and hides the box. Storing a function rather than a text is
    // what lets retranslate() build the message again.
    m_error = std::move(error);
    m_errorBox->setText(m_error ? m_error(m_locale.strings()) : QString());
    m_errorBox->setVisible(bool(m_error));
}

void LoginScreen::setFirstAdminOpen(bool open)
{
    // Remembered apart from the button's visibility, because openFirstAdminDialog() needs it when
    // it decides where the focus goes.
    m_firstAdminOpen = open;
    m_firstAdmin->setVisible(open);
}

QCoro::Task<void> LoginScreen::askFirstAdminOpen()
{
    QPointer<LoginScreen> self(this);
    // A failed check leaves this false, so the link stays hidden when the service cannot be asked.
    bool open = false;
    try {
        const services::AuthService auth;
        open = co_await auth.isFirstAdminOpen();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] first-admin check failed: ") + QString::fromUtf8(error.what());
    }
    if (self)
        self->setFirstAdminOpen(open);
}

void LoginScreen::signIn()
{
    // Enter in the password field reaches this method without going through the button, so a busy
    // button alone would not stop a second attempt.
    if (m_busy)
        return;
    const l10n::AppStrings& s = m_locale.strings();
    const QString email = m_email->text();
    const QString password = m_password->text();
    // A light check for an @ sign: "anna" is stopped here, while "a@b" goes on to the server. The
    // e-mail is passed on as typed, without trimming.
    const bool emailValid = email.contains(QLatin1Char('@'));
    const bool passwordValid = password.size() >= services::AuthService::minPasswordLength;
    // Both fields are judged before returning, so two mistakes show together. An empty text clears
    // the error of an earlier attempt.
    m_email->setErrorText(emailValid ? QString() : s.email());
    m_password->setErrorText(passwordValid ? QString() : s.password());
    if (!emailValid || !passwordValid)
        return;
    runSignIn(email, password);
}

QCoro::Task<void> LoginScreen::runSignIn(QString email, QString password)
{
    QPointer<LoginScreen> self(this);
    m_busy = true;
    m_signIn->setBusy(true);
    // The message of the previous attempt goes before the new one starts.
    setError(nullptr);
    std::optional<models::AppUser> user;
    // The handler below only records what went wrong. The widgets are touched after the wait, once
    // the screen is known to exist.
    bool failed = false;
    bool unreachable = false;
    bool timedOut = false;
    bool removed = false;
    try {
        const services::AuthService auth;
        user = co_await auth.signIn(email, password);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] sign-in failed: ") + QString::fromUtf8(error.what())
                + QStringLiteral("\n<no stack trace>");
        failed = true;
        // A server out of reach has not judged the password: saying it is wrong would send the person
        // after a password that is right.
        const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error);
        unreachable = cloudError && cloudError->code() == QLatin1String("unavailable");
        timedOut = cloudError && cloudError->code() == QLatin1String("deadline-exceeded");
        // The server knew the password and has taken the account's access away (nobody was signed in here,
        // so nobody was signed out).
        removed = cloudError && cloudError->code() == QLatin1String("user-disabled");
    }
    if (!self)
        co_return;
    // An answer without a user and without an exception does not count as signed in; it ends in
    // the general error below.
    if (user && !failed) {
        // The callback may destroy this screen, and m_onSignedIn with it, so a local copy is
        // called. For the same reason the busy state is reset before the call and no member is
        // used after it.
        const OnSignedIn onSignedIn = m_onSignedIn;
        m_busy = false;
        m_signIn->setBusy(false);
        // The owner replaces this screen with the shell.
        if (onSignedIn)
            onSignedIn(*user);
        co_return;
    }
    // The three flags compare one error code with different values, so at most one is set.
    // Everything else, such as a wrong password, gets the general text.
    if (unreachable)
        setError([](const l10n::AppStrings& s) { return s.serverUnreachable(); });
    else if (timedOut)
        setError([](const l10n::AppStrings& s) { return s.serverTookTooLong(); });
    else if (removed)
        setError([](const l10n::AppStrings& s) { return s.accessRemoved(); });
    else
        setError([](const l10n::AppStrings& s) { return s.loginError(); });
    // Reset on failure as well; otherwise signIn() would turn down every further attempt.
    m_busy = false;
    m_signIn->setBusy(false);
}

void LoginScreen::openResetDialog()
{
    QPointer<LoginScreen> self(this);
    // The e-mail typed so far is handed to the dialog, so it need not be entered twice. Whether
    // the message was sent is read from the dialog by the second argument.
    const bool sent = widgets::execOwnedDialog(new ResetPasswordDialog(m_locale.strings(), m_email->text(), this),
        [](ResetPasswordDialog* d) { return d->wasSent(); });
    // The screen may have gone while the dialog was open, so self is tested before anything is
    // shown on it.
    if (self && sent)
        widgets::MessageBar::showInfo(this, m_locale.strings().resetEmailSent());
}

void LoginScreen::openFirstAdminDialog()
{
    QPointer<LoginScreen> self(this);
    auto* dialog = new FirstAdminDialog(m_locale.strings(), this);
    // Hides the link while the dialog is still open, as soon as the set-up turns out to be closed.
    connect(dialog, &FirstAdminDialog::setupClosed, this, [this] { setFirstAdminOpen(false); });
    struct Answer {
        bool accepted = false;
        bool closedBeforeCreate = false;
    };
    // Both facts are read from the dialog itself, and without them the method stops. If the
    // database refuses and the person then cancels, both are false, but the signal has already
    // cleared m_firstAdminOpen, so the focus still goes to the sign-in fields.
    const std::optional<Answer> answer
        = widgets::execOwnedDialog(dialog, [](FirstAdminDialog* d) -> std::optional<Answer> {
              return Answer { d->result() == QDialog::Accepted, d->closedBeforeCreate() };
          });
    if (!self || !answer)
        return;
    // Once the set-up is done (or closed by another), what comes next is signing in, not the set-up's link; a
    // cancelled set-up hands the focus back to its link as any dialog does.
    if (answer->accepted || answer->closedBeforeCreate || !m_firstAdminOpen)
        focusTyping();
    // The link goes at once, without waiting for the watch to report the new administrator.
    if (answer->accepted) {
        setFirstAdminOpen(false);
        widgets::MessageBar::showInfo(this, m_locale.strings().firstAdminDone());
    }
    else if (answer->closedBeforeCreate)
        widgets::MessageBar::showError(this, m_locale.strings().firstAdminClosed());
}

void LoginScreen::switchClinic()
{
    const l10n::AppStrings& s = m_locale.strings();
    // Without a yes nothing is signed out or cleared.
    if (!widgets::ConfirmDialog::ask(
            this, s.switchClinic(), s.switchClinicConfirm(), s.cancel(), s.confirm(), s.direction()))
        return;
    runSwitchClinic();
}

QCoro::Task<void> LoginScreen::runSwitchClinic()
{
    QPointer<LoginScreen> self(this);
    try {
        const services::AuthService auth;
        // A failed sign-out is logged and does not stop the change: the stored clinic data is
        // cleared in either case.
        co_await auth.signOut();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] sign-out failed: ") + QString::fromUtf8(error.what());
    }
    // Both are cleared before self is tested, so a change once confirmed is carried through even
    // if the screen closes meanwhile.
    co_await services::LabClinicService::clearAll();
    co_await services::TenantService::clear();
    if (!self)
        co_return;
    const l10n::AppStrings& s = m_locale.strings();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("restartDialog"));
    dialog->setLayoutDirection(s.direction());
    // Blocks the sign-in behind it: the clinic's data is cleared by now and the program has to
    // start again.
    dialog->setModal(true);
    // Takes the close button off the title bar, which leaves the dialog's own button as the way to
    // end.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    auto* text = new QLabel(s.restartRequired(), dialog);
    text->setWordWrap(true);
    auto* close = new QPushButton(s.close(), dialog);
    close->setObjectName(QStringLiteral("restartDialogClose"));
    column->addWidget(text);
    column->addWidget(close, 0, Qt::AlignRight);
    // Wide enough that the wrapped sentence keeps every word inside the dialog.
    dialog->setMinimumWidth(400);
    // The same end as the restart-required screen: the process ends with exit code 0.
    connect(close, &QPushButton::clicked, dialog, &RestartRequiredApp::exitProcess);
    // Cannot be dismissed: Escape does nothing.
    connect(dialog, &QDialog::rejected, dialog, [dialog] { dialog->show(); });
    // Shown without waiting for a result, since the one button ends the process and nothing
    // follows here.
    dialog->show();
}

} // namespace screens
