/*
 * Shows the staff list and runs the actions its cards offer. A click reaches the screen as a
 * signal from the delegate, goes through a dialog or a question, and on success ends in a reload,
 * except for a password change, which alters nothing listed. Loading, failure and list are three
 * pages of one stack, switched by runLoad. The service calls are coroutines that may outlive the
 * screen, so each holds a QPointer to it and checks that after waiting.
 */
#include "screens/staff/staff_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/staff/create_staff_dialog.h"
#include "screens/staff/give_login_dialog.h"
#include "screens/staff/staff_card_delegate.h"
#include "screens/staff/staff_list_model.h"
#include "screens/staff/staff_password_dialog.h"
#include "services/auth_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace screens {

StaffScreen::StaffScreen(models::AppUser user, const l10n::LocaleProvider& locale, QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale)
{
    setObjectName(QStringLiteral("staffScreen"));
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_title = new QLabel(s.staffAccounts(), this);
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    m_create = new QPushButton(s.createAccount(), this);
    m_create->setObjectName(QStringLiteral("staffCreate"));
    m_create->setIcon(widgets::IconProvider::icon(QStringLiteral("person_add"), AppColors::onPrimary, 20));
    connect(m_create, &QPushButton::clicked, this, &StaffScreen::openCreateDialog);
    auto* header = new QHBoxLayout;
    header->addWidget(m_title, 1);
    header->addWidget(m_create);

    m_progress = new QWidget(this);
    auto* progressGrid = new QGridLayout(m_progress);
    progressGrid->addWidget(new widgets::ProgressRing(m_progress, 32), 0, 0, Qt::AlignCenter);
    m_failure = new QLabel(s.somethingWentWrong(), this);
    m_failure->setObjectName(QStringLiteral("staffFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_model = new StaffListModel(m_user.id, m_locale, this);
    m_delegate = new StaffCardDelegate(m_locale, this);
    connect(m_delegate, &StaffCardDelegate::actionTriggered, this,
            [this](const QModelIndex& index, StaffCardDelegate::Action action) {
                // A copy of the user, because the list may be reloaded while the dialog is open
                // and the index would then point elsewhere.
                const models::AppUser target = m_model->userAt(index.row());
                if (action == StaffCardDelegate::Action::ChangePassword)
                    openPasswordDialog(target);
                else if (action == StaffCardDelegate::Action::GiveLogin)
                    openGiveLoginDialog(target);
                else
                    confirmRemove(target);
            });
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("staffList"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setSpacing(4);
    m_view->setMouseTracking(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate's sizeHint does not depend on the index; a height that varied by
    // row would break the layout.
    m_view->setUniformItemSizes(true);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));

    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_failure);
    m_body->addWidget(m_view);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(header);
    column->addLayout(m_body, 1);
    load();
    // Staff added, changed or removed in any window or computer show without Refresh.
    auto* follower = new services::ChangeFollower(this);
    follower->follow(services::AuthService().staffChanges());
    // A change elsewhere reloads quietly, so the list does not flash to the progress ring each
    // time.
    connect(follower, &services::ChangeFollower::changed, this, [this] { runLoad(true); });
}

void StaffScreen::keyPressEvent(QKeyEvent* event)
{
    // The desktop's pull-down: load again.
    if (event->key() == Qt::Key_F5 && !m_loadFailed) {
        load();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StaffScreen::load()
{
    runLoad();
}

QCoro::Task<void> StaffScreen::runLoad(bool quiet)
{
    QPointer<StaffScreen> self(this);
    // Numbers the loads so that a late answer can be recognised. If load 4 is waiting when load 5
    // starts, 4 finds m_loadRun at 5 and drops its result, a failure included, whichever finishes
    // first.
    const int run = ++m_loadRun;
    // Read again after a change elsewhere, the list shown stays until the new one replaces it.
    quiet = quiet && !m_loading && !m_loadFailed;
    // A quiet load that overtakes a visible one has become visible by now. The older load's answer
    // will be dropped, so this one must take the progress ring down or show the failure itself.
    m_loading = !quiet;
    if (!quiet)
        m_body->setCurrentWidget(m_progress);
    QList<models::AppUser> users;
    QStringList withoutLogin;
    bool failed = false;
    // Which records have no login is the owner's to ask (the directory answers no one else).
    const bool owner = m_user.role == models::Roles::admin;
    // Both answers are gathered in locals and reach the model together, so an error in either call
    // leaves the model as it was. The owner check was made beforehand because the screen may be
    // gone after the first await.
    try {
        const services::AuthService auth;
        users = co_await auth.getAllUsers();
        if (owner)
            withoutLogin = co_await auth.staffWithoutLogin();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] load users failed: ") + QString::fromUtf8(error.what());
        failed = true;
    }
    // Only the newest load shows its answer.
    if (!self || run != self->m_loadRun)
        co_return;
    if (failed && quiet)
        co_return; // the list read before stays
    // Reached by the newest load alone; an overtaken one must not clear the flag while its
    // successor still waits.
    self->m_loading = false;
    self->m_loadFailed = failed;
    if (failed) {
        self->m_body->setCurrentWidget(self->m_failure);
        co_return;
    }
    // No await stands between these calls, so the view does not get to paint the new users with
    // the old login information. For anyone but the owner the second list is empty, and no card
    // offers a login.
    self->m_model->setUsers(users);
    self->m_model->setWithoutLogin(withoutLogin);
    self->m_body->setCurrentWidget(self->m_view);
}

QList<models::AppUser> StaffScreen::users() const
{
    return m_model->users();
}

void StaffScreen::openCreateDialog()
{
    QPointer<StaffScreen> self(this);
    // None when dismissed; the account made, when the dialog knows it, inside.
    using Answer = std::optional<std::optional<models::AppUser>>;
    // Three outcomes: no answer at all stops here, an account is added to the list and then
    // reloaded, and an accepted dialog that does not know its account leaves it to the reload to
    // bring it in.
    const Answer answer
        = widgets::execOwnedDialog(new CreateStaffDialog(m_locale.strings(), this), [](CreateStaffDialog* d) -> Answer {
              if (d->result() != QDialog::Accepted)
                  return std::nullopt;
              return d->createdUser();
          });
    // The dialog runs its own event loop, in which the screen itself can be destroyed; self must
    // be checked before any member is used.
    if (!self || !answer)
        return;
    // Listed at once; the reload that follows confirms it.
    if (const std::optional<models::AppUser>& created = *answer; created && m_model->appendIfMissing(*created))
        m_body->setCurrentWidget(m_view);
    load();
}

void StaffScreen::openPasswordDialog(const models::AppUser& target)
{
    widgets::ownedDialogAccepted(new StaffPasswordDialog(m_locale.strings(), target, this));
}

void StaffScreen::openGiveLoginDialog(const models::AppUser& target)
{
    // Some records are not given a login but taken over by the signed-in account, which needs a
    // confirmation in place of the form.
    if (services::AuthService().takesAsOwn(target)) {
        confirmTake(target);
        return;
    }
    QPointer<StaffScreen> self(this);
    const bool given = widgets::ownedDialogAccepted(new GiveLoginDialog(m_locale.strings(), target, this));
    if (self && given)
        load();
}

void StaffScreen::confirmTake(const models::AppUser& target)
{
    const l10n::AppStrings& s = m_locale.strings();
    // One record is taken at a time: until the running call has ended, a further click does not
    // even bring up the question.
    if (m_taking)
        return;
    const QString text = target.displayName + QStringLiteral("\n\n") + s.takeRecordBody();
    if (!widgets::ConfirmDialog::ask(this, s.takeRecordTitle(), text, s.cancel(), s.takeRecordConfirm(), s.direction()))
        return;
    // Only the id goes on, by value, since the coroutine may still be running when the referenced
    // user is gone.
    runTake(target.id);
}

// The window follows the signed-in account to the record (it hears the move from the service); here the list
// is read again, or the refusal said with the list kept as it is.
QCoro::Task<void> StaffScreen::runTake(QString uid)
{
    QPointer<StaffScreen> self(this);
    m_taking = true;
    std::exception_ptr failure;
    try {
        const services::AuthService auth;
        co_await auth.takeRecord(uid);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] taking a record failed: ") + QString::fromUtf8(error.what());
        // Kept for after the catch, so that m_taking is cleared in one place for both outcomes;
        // left set, it would block later attempts.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->m_taking = false;
    if (failure)
        widgets::MessageBar::showError(self, restoredLoginFailure(failure, self->m_locale.strings()));
    else
        self->load();
}

void StaffScreen::confirmRemove(const models::AppUser& target)
{
    const l10n::AppStrings& s = m_locale.strings();
    if (!widgets::ConfirmDialog::ask(this, s.removeAccess(), target.displayName + QStringLiteral("\n\n") + s.removeAccessConfirm(),
                                     s.cancel(), s.confirm(), s.direction(), widgets::ConfirmDialog::Style::Destructive))
        return;
    // Reached only after a yes. The question names the person, so a click on the wrong card can be
    // noticed.
    runRemove(target.id);
}

QCoro::Task<void> StaffScreen::runRemove(QString uid)
{
    QPointer<StaffScreen> self(this);
    try {
        const services::AuthService auth;
        co_await auth.removeUserAccess(uid);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] remove access failed: ") + QString::fromUtf8(error.what());
        // The failure is logged either way, but the message bar needs a living screen. The list is
        // not touched, so the card stays.
        if (self)
            widgets::MessageBar::showError(
                self, services::failureMessage(std::current_exception(), self->m_locale.strings()));
        co_return;
    }
    // The row is not removed by hand; the reload shows what the service now lists.
    if (self)
        self->load();
}

} // namespace screens
