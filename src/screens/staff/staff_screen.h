#pragma once

#include "models/app_user.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace screens {

// The administrator's page for the clinic's staff accounts: every user, new accounts for doctors,
// receptionists and lab technicians, another user's password, and removing another user's access.
class StaffScreen : public QWidget {
    Q_OBJECT
public:
    StaffScreen(models::AppUser user, const l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QList<models::AppUser> users() const { return m_users; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    QPushButton* createButton() const { return m_create; }
    // The card of a listed user, for tests: its change-password and remove buttons (none when not offered).
    QToolButton* passwordButtonFor(const QString& uid) const;
    QToolButton* removeButtonFor(const QString& uid) const;
    QWidget* cardFor(const QString& uid) const;

    void load();
    void openCreateDialog();
    void openPasswordDialog(const models::AppUser& target);
    void confirmRemove(const models::AppUser& target);

    // The role chip's text and the card's icon for a stored role.
    static QString roleLabel(const QString& role, const l10n::AppStrings& strings);
    static QString roleIcon(const QString& role);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> runLoad();
    QCoro::Task<void> runRemove(QString uid);
    void showList();
    QWidget* makeCard(const models::AppUser& listed);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    QList<models::AppUser> m_users;
    bool m_loading = true;
    bool m_loadFailed = false;
    int m_loadRun = 0;

    QLabel* m_title;
    QPushButton* m_create;
    QStackedLayout* m_body;
    QWidget* m_progress;
    QLabel* m_failure;
    QWidget* m_listHost;
    QVBoxLayout* m_list;
};

} // namespace screens
