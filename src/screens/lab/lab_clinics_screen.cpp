/*
 * Shows a lab's clinics as cards and lets the user add or unlink them. The constructor fills in
 * any action the caller left out, builds the widgets and starts load(), which fetches m_clinics
 * and hands over to showList() to rebuild the cards. Adding and removing go through the actions
 * first, then change m_clinics in memory and rebuild, without another fetch. The screen can be
 * destroyed during a dialog or an awaited call, so load(), addClinic() and removeClinic() check a
 * QPointer before touching members again.
 */
#include "screens/lab/lab_clinics_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/lab/add_lab_clinic_dialog.h"
#include "services/failure_text.h"
#include "services/lab/lab_clinic_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace screens {
namespace {

const QColor kUnlinkRed = AppColors::errorInk;

bool confirmRemoval(QWidget* parent, const l10n::AppStrings& s, const models::LabClinic& clinic)
{
    // A clinic without a name is asked about by its code, as on its card.
    const QString name = clinic.name.isEmpty() ? clinic.code : clinic.name;
    return widgets::ConfirmDialog::ask(parent, s.removeClinic(), name + QStringLiteral("\n\n") + s.removeClinicConfirm(),
                                       s.cancel(), s.removeClinic(), s.direction(), widgets::ConfirmDialog::Style::Destructive);
}

} // namespace

LabClinicsScreen::LabClinicsScreen(models::AppUser user, const l10n::LocaleProvider& locale, Actions actions,
                                   QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_actions(std::move(actions))
{
    // Each action left empty gets the real service or dialog, so a caller can replace just the
    // ones it needs.
    if (!m_actions.loadClinics)
        m_actions.loadClinics = [](models::AppUser u) { return services::LabClinicService::loadAll(std::move(u)); };
    if (!m_actions.addClinic)
        m_actions.addClinic = &AddLabClinicDialog::ask;
    if (!m_actions.confirmRemove)
        m_actions.confirmRemove = confirmRemoval;
    if (!m_actions.removeClinic)
        m_actions.removeClinic = [](QString code) { return services::LabClinicService::remove(std::move(code)); };
    setObjectName(QStringLiteral("labClinicsScreen"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_title = new QLabel(this);
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    m_header->addWidget(m_title, 1);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("labClinicsAdd"));
    m_add->setIcon(widgets::IconProvider::icon(QStringLiteral("add_business"), AppColors::onPrimary, 18));
    connect(m_add, &QPushButton::clicked, this, &LabClinicsScreen::addClinic);
    m_header->addWidget(m_add);
    column->addLayout(m_header);
    m_hint = new QLabel(this);
    m_hint->setProperty("textStyle", QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // The pages are addressed by position: load() shows index 0, the ring, and showList() shows
    // index 1, the list.
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new widgets::ProgressRing(loading, 32), 0, Qt::AlignHCenter | Qt::AlignTop);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listBody = new QWidget(scroll);
    m_list = new QVBoxLayout(listBody);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    // The stretch stays the last item and pushes the cards to the top; showList() inserts in front
    // of it.
    m_list->addStretch(1);
    scroll->setWidget(listBody);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    // The cards hold translated texts of their own, which applyTexts() does not reach, so they are
    // rebuilt after a language change.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] {
        applyTexts();
        showList();
    });
    applyTexts();
    load();
}

void LabClinicsScreen::applyTexts()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_title->setText(s.clinics());
    m_add->setText(s.addClinic());
    m_hint->setText(s.labLoginInfo());
}

// Shows the ring, awaits the clinics and then rebuilds the list. A failed fetch is logged and
// leaves m_clinics as it was, so the list page still appears and loaded() is still emitted.
QCoro::Task<void> LabClinicsScreen::load()
{
    QPointer<LabClinicsScreen> self(this);
    m_loading = true;
    m_stack->setCurrentIndex(0);
    try {
        const models::AppUser user = m_user;
        QCoro::Task<QList<models::LabClinic>> loading = m_actions.loadClinics(user);
        const QList<models::LabClinic> clinics = co_await std::move(loading);
        if (self)
            self->m_clinics = clinics;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error loading lab clinics: ") + services::failureText(std::current_exception());
    }
    // After the await the screen may be gone, so members are reached through the guarded pointer
    // from here on.
    if (!self)
        co_return;
    // Must be cleared before showList(), which builds no cards while a load is running.
    self->m_loading = false;
    self->showList();
    emit self->loaded();
}

void LabClinicsScreen::showList()
{
    // Later, not now: the unlink button that asked for this belongs to one of these cards.
    for (QWidget* card : m_cards) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    if (m_loading)
        return;
    for (const models::LabClinic& clinic : m_clinics) {
        QWidget* card = cardFor(clinic);
        // The count includes the trailing stretch. In an empty list it is 1, so the first card
        // goes in at 0 and the next at 1, still before the stretch. The insert also gives the card
        // its parent.
        m_list->insertWidget(m_list->count() - 1, card);
        m_cards.append(card);
    }
    m_stack->setCurrentIndex(1);
}

QWidget* LabClinicsScreen::cardFor(const models::LabClinic& clinic)
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("labClinicCard"));
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                            .arg(AppColors::withOpacity(AppColors::primary, 0.12).name(QColor::HexArgb)));
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("local_hospital"), AppColors::primary, 22).pixmap(22, 22));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(widgets::inReadingDirection(clinic.name.isEmpty() ? clinic.code : clinic.name, s.direction()), card);
    name->setObjectName(QStringLiteral("labClinicName"));
    name->setProperty("textStyle", QStringLiteral("subtitle"));
    texts->addWidget(name);
    if (!clinic.code.isEmpty()) {
        auto* code = new QLabel(widgets::inReadingDirection(clinic.code, s.direction()), card);
        code->setObjectName(QStringLiteral("labClinicCodeLine"));
        code->setProperty("textStyle", QStringLiteral("caption"));
        texts->addWidget(code);
    }
    row->addLayout(texts, 1);
    // The lab's own clinic carries a badge in place of the unlink button, so this list offers no
    // way to remove it.
    if (clinic.isHome) {
        auto* badge = new QLabel(s.clinic(), card);
        badge->setObjectName(QStringLiteral("labClinicHomeBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 10px; }")
                                 .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
        row->addWidget(badge);
    } else {
        auto* unlink = new QToolButton(card);
        unlink->setObjectName(QStringLiteral("labClinicRemove"));
        unlink->setToolTip(s.removeClinic());
        unlink->setAutoRaise(true);
        unlink->setIcon(widgets::IconProvider::icon(QStringLiteral("link_off"), kUnlinkRed, 22));
        // The handler keeps its own copy, because the reference points into m_clinics, which
        // changes when clinics are added, removed or reloaded.
        const models::LabClinic shown = clinic;
        connect(unlink, &QToolButton::clicked, this, [this, shown] {
            if (m_actions.confirmRemove(this, m_locale.strings(), shown))
                removeClinic(shown.code);
        });
        row->addWidget(unlink);
    }
    return card;
}

void LabClinicsScreen::addClinic()
{
    QPointer<LabClinicsScreen> self(this);
    // The dialog is modal, so the screen can be destroyed before this call returns.
    const std::optional<models::LabClinic> added = m_actions.addClinic(this, m_locale.strings());
    if (!self || !added)
        return;
    m_clinics.append(*added);
    showList();
}

// Waits for the removal to finish before dropping the clinic here; if the removal throws, the
// lines after the await do not run and the list stays as it was. The code is taken by value so
// that it lives in the coroutine across the await.
QCoro::Task<void> LabClinicsScreen::removeClinic(QString code)
{
    QPointer<LabClinicsScreen> self(this);
    QCoro::Task<void> removing = m_actions.removeClinic(code);
    co_await std::move(removing);
    if (!self)
        co_return;
    self->m_clinics.removeIf([&code](const models::LabClinic& c) { return c.code == code; });
    self->showList();
}

void LabClinicsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Below 640 pixels the add button moves under the title.
    m_header->setDirection(width() >= 640 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace screens
