#pragma once

#include "branding/app_vertical.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n
namespace widgets {
class BusyButton;
class LanguageButtons;
class TextField;
} // namespace widgets

namespace screens {

// Connects this computer to its clinic: the clinic kind (which directory is asked first) and the clinic
// code. A language change re-renders it in place and keeps what was typed and chosen.
class SetupScreen : public QWidget {
    Q_OBJECT
public:
    // Runs after a successful connection (a new run of the main window's start); waited for.
    using OnConnected = std::function<QCoro::Task<void>()>;

    SetupScreen(l10n::LocaleProvider& locale, OnConnected onConnected, QWidget* parent = nullptr);

    AppVertical chosenKind() const { return m_kind; }
    bool isBusy() const { return m_busy; }
    QString errorText() const;
    widgets::TextField* codeField() const { return m_code; }
    widgets::BusyButton* connectButton() const { return m_connect; }
    QToolButton* kindButton(AppVertical kind) const;

    void choose(AppVertical kind);
    void connectClinic();

    // Maps a directory failure code to the text under the field.
    static QString errorTextFor(const QString& code, const l10n::AppStrings& strings);

private:
    void retranslate();
    void refreshKinds();
    void setBusy(bool busy);
    QCoro::Task<void> runConnect(QString code, AppVertical kind);

    l10n::LocaleProvider& m_locale;
    OnConnected m_onConnected;
    AppVertical m_kind = AppVertical::medical;
    bool m_busy = false;
    // The error is kept by its source so that a language change shows it in the new language.
    std::function<QString(const l10n::AppStrings&)> m_error;

    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_kindLabel;
    QToolButton* m_medical;
    QToolButton* m_dental;
    widgets::TextField* m_code;
    widgets::BusyButton* m_connect;
    widgets::LanguageButtons* m_languages;
};

} // namespace screens
