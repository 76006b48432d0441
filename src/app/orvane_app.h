#pragma once

#include "app/window_start.h"
#include "models/app_user.h"

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class QStackedLayout;

namespace cloud {
class Listener;
} // namespace cloud

namespace l10n {
class LocaleProvider;
class MessageSettingsProvider;
} // namespace l10n
namespace theme {
class PaletteProvider;
class TextScaleProvider;
} // namespace theme

namespace app {

// The root of the main window once a clinic is connected: the splash, a progress page while the silent
// sign-in still runs, the sign-in screen while nobody is signed in, and the shell for the signed-in user.
class OrvaneApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSilentSignInTimeoutMs = 20000;
    static constexpr int kFeaturesTimeoutMs = 8000;
    // How long the sign-in screen says why a user whose access ended was signed out.
    static constexpr int kAccessEndedMessageMs = 15000;

    OrvaneApp(l10n::LocaleProvider& locale, theme::TextScaleProvider& textScale, theme::PaletteProvider& palette,
              l10n::MessageSettingsProvider& messages, QWidget* parent = nullptr);
    ~OrvaneApp() override;

    enum class Home { Splash, Checking, SignIn, Shell };
    Home home() const;
    std::optional<models::AppUser> signedInUser() const { return m_user; }
    QWidget* homeView() const { return m_view; }
    // Whether the silent sign-in of a saved login still runs (behind the splash, or on the progress page).
    bool checkingSavedLogin() const { return m_checking; }

    // The root view of a display or visit window once its cloud preparation ended with the given user.
    static QWidget* makeSecondaryWindowView(WindowKind kind, const QString& launchArgument,
                                            l10n::LocaleProvider& locale);
    // Whether a visit window may open for the signed-in user: doctors and administrators; the window then
    // works as that user, whichever doctor the launch argument named.
    static bool visitWindowAllowed(const std::optional<models::AppUser>& user);

    // The clinic's switches every window of a signed-in user follows, waited for at most a few seconds.
    static QCoro::Task<void> loadClinicFeatures();

    // Tests and the start-up benchmark open without the splash.
    static void setSplashEnabled(bool enabled);

private:
    void rebuildHome();
    // The home built afresh (a new look, or the signed-in account moved), on the shell's page of before.
    void rebuildOnSamePage();
    // The signed-in account moving to a restored record of hers: the access watch follows it.
    void followAccountMoves();
    void applyTheme();
    void _onSplashFinished();
    void onSignedIn(const models::AppUser& user);
    QCoro::Task<void> _checkSavedLogin();
    QCoro::Task<void> signedInManually(models::AppUser user);
    // The signed-in user's access ended while the shell ran: the sign-in screen, told why, then sign-out.
    void _accessEnded();

    l10n::LocaleProvider& m_locale;
    theme::TextScaleProvider& m_textScale;
    theme::PaletteProvider& m_palette;
    l10n::MessageSettingsProvider& m_messages;
    std::optional<models::AppUser> m_user;
    bool m_checking = true;
    bool m_splashShown = true;
    bool m_silentEnded = false;
    QStackedLayout* m_stack;
    QWidget* m_view = nullptr;
    Home m_viewHome = Home::Splash;
    QString m_viewUserId;
    bool m_hasView = false;
    std::unique_ptr<cloud::Listener> m_accessWatch; // of the shell's user
};

} // namespace app
