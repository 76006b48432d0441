#pragma once

#include "models/app_user.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace screens {

class StaffCardDelegate;
class StaffListModel;

// The administrator's page for the clinic's staff accounts: every user, new accounts for doctors,
// receptionists and lab technicians, another user's password, removing another user's access, and a login
// for a staff member restored from a backup without one (the clinic's owner).
class StaffScreen : public QWidget {
    Q_OBJECT
public:
    StaffScreen(models::AppUser user, const l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QList<models::AppUser> users() const;
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    QPushButton* createButton() const { return m_create; }
    StaffListModel* model() const { return m_model; }
    QListView* listView() const { return m_view; }

    void load();
    void openCreateDialog();
    void openPasswordDialog(const models::AppUser& target);
    // A login for a restored record; her own restored record (an administrator's under her address) is offered
    // to her to take as her own instead.
    void openGiveLoginDialog(const models::AppUser& target);
    void confirmTake(const models::AppUser& target);
    void confirmRemove(const models::AppUser& target);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // quiet: read again after a change elsewhere, keeping the list shown meanwhile.
    QCoro::Task<void> runLoad(bool quiet = false);
    QCoro::Task<void> runRemove(QString uid);
    QCoro::Task<void> runTake(QString uid);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    bool m_loading = true;
    bool m_loadFailed = false;
    int m_loadRun = 0;
    bool m_taking = false;

    QLabel* m_title;
    QPushButton* m_create;
    QStackedLayout* m_body;
    QWidget* m_progress;
    QLabel* m_failure;
    StaffListModel* m_model;
    StaffCardDelegate* m_delegate;
    QListView* m_view;
};

} // namespace screens
