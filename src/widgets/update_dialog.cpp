/*
 * Runs the two update checks and shows what they find in a dialog. The automatic check stays
 * silent when there is nothing to announce, while the manual one answers on the message bar or
 * with the dialog. Both are coroutines holding the screen and the locale by QPointer, since either
 * can be destroyed during the await, so both are tested again before use. Each ends in
 * showUpdateDialog, whose dialog opens the download address only when the user picks the update
 * button.
 */
#include "widgets/update_dialog.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "config/app_version.h"
#include "l10n/locale_provider.h"
#include "platform/net/secure_url.h"
#include "services/update_notice.h"
#include "services/update_service.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

UpdateDialog::UpdateDialog(const l10n::AppStrings& strings, services::AvailableUpdate update,
                           const QString& installedVersion, QWidget* parent)
    : QDialog(parent), m_update(std::move(update))
{
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.updateAvailable());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("system_update"), AppColors::primary, 28).pixmap(28, 28));
    auto* heading = new QLabel(strings.updateAvailable(), this);
    heading->setProperty("textStyle", QStringLiteral("title"));
    title->addWidget(icon);
    title->addWidget(heading, 1);
    layout->addLayout(title);

    // A word-wrapped label can be squeezed very narrow, so the minimum width below keeps the text
    // in readable lines.
    auto* body
        = new QLabel(Brand::inText(strings.updateAvailableBody(m_update.version, installedVersion), strings), this);
    body->setObjectName(QStringLiteral("updateBody"));
    body->setWordWrap(true);
    body->setMinimumWidth(320);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_later = new QPushButton(strings.updateLater(), this);
    m_later->setProperty("variant", QStringLiteral("text"));
    m_now = new QPushButton(strings.updateNow(), this);
    m_now->setDefault(true);
    buttons->addWidget(m_later);
    buttons->addWidget(m_now);
    layout->addLayout(buttons);

    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_now, &QPushButton::clicked, this, [this] {
        // Closing first is fine although the dialog deletes itself: Qt defers that deletion to the
        // event loop, so m_update can still be read below.
        accept();
        // Strict parsing makes a malformed address invalid instead of repairing it, so the check
        // judges the address as it was published.
        const QUrl url(m_update.url, QUrl::StrictMode);
        // The check already refused anything else; the browser is only ever handed a safe address.
        if (platform::SecureUrl::isAllowed(url))
            QDesktopServices::openUrl(url);
    });
}

UpdateDialog* UpdateDialog::showUpdateDialog(QWidget* screen, const l10n::LocaleProvider* locale,
                                             const services::AvailableUpdate& update)
{
    if (!screen || !locale || !screen->isVisible())
        return nullptr;
    auto* dialog = new UpdateDialog(locale->strings(), update, AppVersion::current(), screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Does not block: the caller gets the pointer while the dialog is open, and it dangles once
    // the dialog has closed and been deleted.
    dialog->open();
    return dialog;
}

QCoro::Task<void> UpdateDialog::checkForUpdateAndNotify(QPointer<QWidget> screen, QPointer<l10n::LocaleProvider> locale)
{
    const auto stillShown = [screen] { return screen && screen->isVisible(); };
    const auto update = co_await services::UpdateNotice::updateToAnnounce(stillShown);
    // The locale needs no test here, because showUpdateDialog returns null without one.
    if (update && stillShown())
        showUpdateDialog(screen, locale, *update);
}

QCoro::Task<void> UpdateDialog::checkForUpdateManually(QPointer<QWidget> screen, QPointer<l10n::LocaleProvider> locale)
{
    if (!screen || !locale)
        co_return;
    MessageBar::showInfo(screen, locale->strings().checkingForUpdates());
    // Declared outside the try block so that the result outlives it.
    std::optional<services::AvailableUpdate> update;
    try {
        update = co_await services::UpdateService::check();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[UpdateNotice] manual check failed: " + QString::fromUtf8(error.what());
        if (screen && locale) {
            MessageBar::clear(screen);
            MessageBar::showError(screen, locale->strings().updateCheckFailed());
        }
        co_return;
    }
    if (!screen || !locale)
        co_return;
    // Takes down the checking message before the answer appears.
    MessageBar::clear(screen);
    if (!update)
        MessageBar::showInfo(screen, locale->strings().upToDate());
    else
        showUpdateDialog(screen, locale, *update);
}

} // namespace widgets
