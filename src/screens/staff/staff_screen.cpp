#include "screens/staff/staff_screen.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "screens/staff/create_staff_dialog.h"
#include "screens/staff/staff_password_dialog.h"
#include "services/auth_service.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

QString StaffScreen::roleLabel(const QString& role, const l10n::AppStrings& s)
{
    if (role == models::Roles::admin)
        return s.admin();
    if (role == models::Roles::doctor)
        return s.doctor();
    if (role == models::Roles::lab)
        return s.labTechnician();
    return s.receptionist();
}

QString StaffScreen::roleIcon(const QString& role)
{
    if (role == models::Roles::admin)
        return QStringLiteral("admin_panel_settings");
    if (role == models::Roles::doctor)
        return QStringLiteral("medical_services");
    if (role == models::Roles::lab)
        return QStringLiteral("science");
    return QStringLiteral("badge");
}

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
    m_failure->setAlignment(Qt::AlignCenter);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    m_list->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_listHost);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_failure);
    m_body->addWidget(scroll);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(header);
    column->addLayout(m_body, 1);
    load();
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

QCoro::Task<void> StaffScreen::runLoad()
{
    QPointer<StaffScreen> self(this);
    const int run = ++m_loadRun;
    m_loading = true;
    m_body->setCurrentWidget(m_progress);
    QList<models::AppUser> users;
    bool failed = false;
    try {
        const services::AuthService auth;
        users = co_await auth.getAllUsers();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[staff] load users failed: ") + QString::fromUtf8(error.what());
        failed = true;
    }
    // Only the newest load shows its answer.
    if (!self || run != self->m_loadRun)
        co_return;
    self->m_loading = false;
    self->m_loadFailed = failed;
    if (failed) {
        self->m_body->setCurrentWidget(self->m_failure);
        co_return;
    }
    self->m_users = users;
    self->showList();
}

void StaffScreen::showList()
{
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < m_users.size(); ++i)
        m_list->insertWidget(i, makeCard(m_users.at(i)));
    m_body->setCurrentIndex(2);
}

QWidget* StaffScreen::makeCard(const models::AppUser& listed)
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* card = new QFrame(m_listHost);
    card->setProperty("card", true);
    card->setProperty("uid", listed.id);
    card->setObjectName(QStringLiteral("staffCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);

    const QColor tint = listed.isAdmin() ? AppColors::secondary : AppColors::primary;
    auto* icon = new QLabel(card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(widgets::IconProvider::icon(roleIcon(listed.role), tint, 22).pixmap(22, 22));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                            .arg(AppColors::withOpacity(tint, 0.15).name(QColor::HexArgb)));
    row->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(listed.displayName, card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* email = new QLabel(listed.email, card);
    email->setProperty("textStyle", QStringLiteral("hint"));
    names->addWidget(name);
    names->addWidget(email);
    row->addLayout(names, 1);

    auto* chip = new QLabel(roleLabel(listed.role, s), card);
    chip->setObjectName(QStringLiteral("staffRoleChip"));
    chip->setProperty("tint", listed.isAdmin() ? QStringLiteral("secondary") : QStringLiteral("primary"));
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 10px;")
                            .arg(AppColors::withOpacity(tint, 0.18).name(QColor::HexArgb), AppColors::onSurface.name()));
    row->addWidget(chip);

    const bool self = listed.id == m_user.id;
    if (!self) {
        auto* password = new QToolButton(card);
        password->setObjectName(QStringLiteral("staffChangePassword"));
        password->setIcon(widgets::IconProvider::icon(QStringLiteral("key"), AppColors::primary, 20));
        password->setToolTip(s.changePassword());
        password->setAutoRaise(true);
        connect(password, &QToolButton::clicked, this, [this, listed] { openPasswordDialog(listed); });
        row->addWidget(password);
    }
    if (!self && !listed.isAdmin()) {
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("staffRemoveAccess"));
        remove->setIcon(widgets::IconProvider::icon(QStringLiteral("person_remove"), theme::AppTheme::errorColor(), 20));
        remove->setToolTip(s.removeAccess());
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, listed] { confirmRemove(listed); });
        row->addWidget(remove);
    }
    return card;
}

QWidget* StaffScreen::cardFor(const QString& uid) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        if (w && w->property("uid").toString() == uid)
            return w;
    }
    return nullptr;
}

QToolButton* StaffScreen::passwordButtonFor(const QString& uid) const
{
    QWidget* card = cardFor(uid);
    return card ? card->findChild<QToolButton*>(QStringLiteral("staffChangePassword")) : nullptr;
}

QToolButton* StaffScreen::removeButtonFor(const QString& uid) const
{
    QWidget* card = cardFor(uid);
    return card ? card->findChild<QToolButton*>(QStringLiteral("staffRemoveAccess")) : nullptr;
}

void StaffScreen::openCreateDialog()
{
    QPointer<StaffScreen> self(this);
    CreateStaffDialog dialog(m_locale.strings(), this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    if (const auto created = dialog.createdUser()) {
        const bool listed = std::any_of(m_users.cbegin(), m_users.cend(),
                                        [&](const models::AppUser& u) { return u.id == created->id; });
        if (!listed) {
            m_users << *created;
            showList();
        }
    }
    load();
}

void StaffScreen::openPasswordDialog(const models::AppUser& target)
{
    StaffPasswordDialog dialog(m_locale.strings(), target, this);
    dialog.exec();
}

void StaffScreen::confirmRemove(const models::AppUser& target)
{
    const l10n::AppStrings& s = m_locale.strings();
    if (!widgets::ConfirmDialog::ask(this, s.removeAccess(), target.displayName + QStringLiteral("\n\n") + s.removeAccessConfirm(),
                                     s.cancel(), s.confirm(), s.direction(), widgets::ConfirmDialog::Style::Destructive))
        return;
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
        if (self)
            widgets::MessageBar::showError(self, self->m_locale.strings().somethingWentWrong());
        co_return;
    }
    if (self)
        self->load();
}

} // namespace screens
