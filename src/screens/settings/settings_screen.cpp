/*
 * Draws the settings page as a column of group cards and keeps its fields in step with the stored
 * settings. _load() runs three reads side by side and copies each result into members; rebuild()
 * then draws a whole new page from those members, as it also does when the language, text size or
 * palette changes. Snapshots in m_saved tell which groups hold unsaved edits, and both background
 * reloads and askBeforeLeaving() consult them first. The user's role and the lab flag decide which
 * groups appear. Since pages are replaced whole, controls are found again by object name and
 * anything that must survive is kept outside them.
 */
#include "screens/settings/settings_screen.h"

#include "screens/settings/leave_settings_dialog.h"
#include "screens/settings/vital_sign_settings_card.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "config/clinic_features.h"
#include "config/connection_settings.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "platform/system/package_info.h"
#include "screens/settings/settings_group_card.h"
#include "screens/settings/settings_links.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/queue/display_service.h"
#include "services/queue/queue_service.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "theme/palette_provider.h"
#include "theme/text_scale_provider.h"
#include "utils/typed_number.h"
#include "utils/typed_text.h"
#include "widgets/chip_style.h"
#include "widgets/dialog_fit.h"
#include "widgets/focus_in_sight.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace screens {

namespace settings_screen_detail {

// The maker's contact rows of the about dialog: icon, shown text, link.
struct Contact {
    // A name for IconProvider, not a file path.
    QString icon;
    QString text;
    // Needs its scheme (mailto:, tel:, https:), because the system picks the program to open it by
    // that.
    QString link;
};

// Shown first in the about dialog. The privacy and account deletion rows come between these and
// makerSocialPages(), hence two lists.
QList<Contact> makerContacts()
{
    return {{QStringLiteral("email"), QStringLiteral("contact@halvex.example"),
             QStringLiteral("mailto:contact@halvex.example")},
            {QStringLiteral("phone"), QStringLiteral("+964 750 000 0000"), QStringLiteral("tel:+9647500000000")},
            {QStringLiteral("language"), QStringLiteral("halvex.example"), QStringLiteral("https://halvex.example")}};
}

QList<Contact> makerSocialPages()
{
    return {{QStringLiteral("public"), QStringLiteral("@halvex"), QStringLiteral("https://social.halvex.example/halvex")},
            {QStringLiteral("photo_camera"), QStringLiteral("@halvex.apps"),
             QStringLiteral("https://photos.halvex.example/halvex.apps")}};
}

// The size is given in points at text size 1.0; it grows with the text size as every other text does.
QLabel* boldLabel(const QString& text, double points, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // 4/3 turns points into pixels at 96 dpi: 18 points give 24 and 28 give about 37.3, before the
    // text size is applied.
    font.setPixelSize(theme::AppTheme::scaledPixels(points * 4.0 / 3.0));
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// A choice chip: checkable, the chosen one in the primary colour on a light primary background.
QPushButton* chip(const QString& text, bool selected, QWidget* parent)
{
    // Clicking the chosen chip unchecks it, as nothing here makes the chips exclusive. Handlers
    // for a choice that must stay made have to check it again themselves.
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(widgets::chipStyle(widgets::ChipLook::tinted));
    return button;
}

// A text size or palette chosen here makes the window build a fresh page: the control chosen, named here, takes
// the focus in the fresh page once its groups are built (kept for as long as the process runs, as the groups'
// open states are).
QString& focusInNextPage()
{
    // Empty means no control is waiting; rebuild() empties it once it has looked for the name.
    static QString name;
    return name;
}

} // namespace settings_screen_detail

namespace ssd = settings_screen_detail;

// Looks for the providers anywhere below the anchor's window. Those it does not find stay null,
// and so do all but the language when there is no anchor; the constructor fills such gaps.
SettingsProviders SettingsProviders::of(QWidget* anchor, const l10n::LocaleProvider& locale)
{
    SettingsProviders providers;
    // The window's language object is the one the page follows; the page is handed it read-only by a shell
    // that itself never changes it.
    providers.locale = const_cast<l10n::LocaleProvider*>(&locale);
    if (QWidget* window = anchor ? anchor->window() : nullptr) {
        providers.textScale = window->findChild<theme::TextScaleProvider*>();
        providers.palette = window->findChild<theme::PaletteProvider*>();
        providers.messages = window->findChild<l10n::MessageSettingsProvider*>();
    }
    return providers;
}

// The switches start from the values last published in ClinicFeatures, and keep them if the
// configuration read fails.
SettingsScreen::SettingsScreen(bool lab, std::optional<models::AppUser> user, const l10n::LocaleProvider& locale,
                               cloud::Database database, std::function<void()> onFeaturesChanged,
                               SettingsProviders providers, QWidget* parent)
    : QWidget(parent), m_lab(lab), m_user(std::move(user)), m_locale(locale), m_database(std::move(database)),
      m_onFeaturesChanged(std::move(onFeaturesChanged)), m_providers(providers), m_scroll(new QScrollArea(this)),
      m_proceduresEnabled(ClinicFeatures::proceduresEnabled),
      m_quickProcedureEnabled(ClinicFeatures::quickProcedureEnabled),
      m_receptionCollectsOnly(ClinicFeatures::receptionCollectsOnly),
      m_receptionFullAccess(ClinicFeatures::receptionFullAccess),
      m_requirePaymentBeforeClose(ClinicFeatures::requirePaymentBeforeClose),
      m_referralsEnabled(ClinicFeatures::referralsEnabled), m_plainPaperPrinting(ClinicFeatures::plainPaperPrinting),
      m_vitalSigns(ClinicFeatures::vitalSigns())
{
    // With no user, the owner, admin and front desk checks all answer false, whatever user was
    // passed in.
    if (m_lab)
        m_user.reset();
    // Choices this page cannot reach through its window are made here, from this computer's preferences.
    if (!m_providers.locale)
        m_providers.locale = const_cast<l10n::LocaleProvider*>(&m_locale);
    // Made as a child of the page, so it goes away with the page; a provider found through the
    // window is only borrowed.
    if (!m_providers.textScale) {
        m_providers.textScale = new theme::TextScaleProvider(this);
        m_providers.textScale->loadSaved();
    }
    if (!m_providers.palette) {
        m_providers.palette = new theme::PaletteProvider(this);
        // The colours stay the window's: a page that set them process-wide would leave them behind once closed.
        m_providers.palette->readSaved();
    }
    if (!m_providers.messages) {
        m_providers.messages = new l10n::MessageSettingsProvider(this);
        m_providers.messages->loadSaved();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    widgets::keepFocusInSight(m_scroll);
    column->addWidget(m_scroll);
    // The texts are drawn from m_locale, so that is the object followed. The message settings have
    // no connection here: buildMessaging() redraws by itself where a choice changes other rows.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &SettingsScreen::rebuild);
    connect(m_providers.textScale, &theme::TextScaleProvider::changed, this, &SettingsScreen::rebuild);
    connect(m_providers.palette, &theme::PaletteProvider::changed, this, &SettingsScreen::rebuild);
    // Drawn before the load so there is a page while the reads run. The connections come first, so
    // no change between the two is missed.
    rebuild();
    _load();
    if (!m_lab) {
        // What another window or computer stores shows without Refresh (see _load for a page being edited).
        auto* follower = new services::ChangeFollower(this);
        // Three streams feed one signal, so a change in any of them runs all three reads again;
        // the quiet load then leaves the page alone if it finds nothing new.
        follower->follow(services::QueueService(m_database).configChanges());
        follower->follow(services::PricingService(m_database).pricingChanges());
        follower->follow(services::DisplayService(m_database).watch());
        connect(follower, &services::ChangeFollower::changed, this, [this] { _load(true); });
    }
}

SettingsScreen::~SettingsScreen() = default;

bool SettingsScreen::isLoaded(Read read) const
{
    switch (read) {
    case Read::config:
        return m_configLoaded;
    case Read::pricing:
        return m_pricingLoaded;
    case Read::display:
        return m_displayLoaded;
    }
    // Reached only by a value outside the enum, which counts as not loaded.
    return false;
}

bool SettingsScreen::_isOwner() const
{
    return m_user && m_user->isOwner();
}

bool SettingsScreen::_isAdmin() const
{
    return m_user && m_user->isAdmin();
}

// Admins count as front desk too, so they get the messaging, display and follow-up groups as well
// as their own.
bool SettingsScreen::_isFrontDesk() const
{
    return _isAdmin() || (m_user && m_user->isReceptionist());
}

QString SettingsScreen::_versionLabel(const l10n::AppStrings& s) const
{
    // m_version is empty until the first _load(); the label is then the bare word with no trailing
    // space.
    return m_version.isEmpty() ? s.version() : s.version() + QLatin1Char(' ') + m_version;
}

// Days are numbered 1 to 7 and index the names from 0. The fixed order starts the week at day 6,
// as a set has no order of its own: {1, 6} gives names[5], then names[0], joined by an Arabic
// comma. An empty set gives an empty text.
QString SettingsScreen::_daysOffText(const l10n::AppStrings& s, const QSet<int>& weekdays)
{
    const QStringList names = s.weekdayNamesShort();
    QStringList shown;
    for (int day : {6, 7, 1, 2, 3, 4, 5}) {
        if (weekdays.contains(day))
            shown << names.value(day - 1);
    }
    return shown.join(QStringLiteral("، "));
}

// Reads each run of digits as a number and anything else as a separator, so "1, 007 x30" gives 1,
// 7, 30 and "1.5" gives 1 and 5. A minus sign is a separator too. Order and duplicates are kept,
// text without digits gives an empty list, and whether a value is an allowed preset is not checked
// here.
QList<int> SettingsScreen::_followUpValues(const QString& text)
{
    QList<int> values;
    QString run;
    // Does nothing on an empty run, so neighbouring separators such as ", " add no values.
    const auto flush = [&values, &run] {
        if (run.isEmpty())
            return;
        // Leading zeros say nothing; a run longer than any allowed preset is out of range, so it is dropped
        // like one: it must neither overflow nor fail the save.
        QString digits = run;
        // Stops at one digit, so "000" becomes "0" and not an empty text.
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        // Six digits reach 999999 at most, which fits an int. The zeros are gone by now, so
        // "0000012" still counts as 12 while "1234567" is dropped.
        if (digits.size() <= 6)
            values << digits.toInt();
        run.clear();
    };
    for (const QChar c : utils::westernDigits(text)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            run += c;
        else
            flush();
    }
    // A number at the very end has no separator after it to close it.
    flush();
    return values;
}

// `quiet` marks a load nobody on this page asked for. It steps back from unsaved edits and redraws
// only if something differs; a plain load takes the stored values and redraws regardless.
QCoro::Task<void> SettingsScreen::_load(bool quiet)
{
    const QPointer<SettingsScreen> self(this);
    if (quiet && !m_loading && !unsavedGroups().isEmpty()) {
        // Nothing she typed is written over: the page keeps her changes and says the stored settings changed;
        // it follows them again once her changes are saved (her save is a change too) or left.
        m_storedChangedWhileEditing = true;
        widgets::MessageBar::showInfo(this, m_locale.strings().settingsChangedElsewhere());
        co_return;
    }
    // Raised after the early return above, so a follow that was turned away does not cancel a load
    // in progress. If load 1 finishes after load 2 has begun, it finds 2 here and applies nothing.
    const int generation = ++m_loadGeneration;
    m_version = platform::PackageInfo::version();
    // A lab page reads no clinic settings and is complete with the version alone.
    if (m_lab) {
        m_loading = false;
        rebuild();
        co_return;
    }
    // The services are locals of the coroutine, so they live on in its frame through the waits
    // below.
    const services::QueueService queue(m_database);
    const services::PricingService pricing(m_database);
    const services::DisplayService display(m_database);
    // Started together, awaited together; each read unlocks only its own groups.
    QCoro::Task<services::ClinicDaySettings> configRead = queue.getClinicSettings();
    // A QCoro task runs from the call and not from co_await, so the three reads overlap and the
    // awaits below merely collect them.
    QCoro::Task<models::PricingSettings> pricingRead = pricing.readStoredPricing();
    QCoro::Task<models::DisplaySettings> displayRead = display.get();
    // Left empty when its read fails; everything below takes an empty optional to mean "keep what
    // the page has".
    std::optional<services::ClinicDaySettings> config;
    std::optional<models::PricingSettings> prices;
    std::optional<models::DisplaySettings> shown;
    // One try for each read, so a failure in one leaves the other two to be collected and applied.
    try {
        config = co_await std::move(configRead);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] configuration read failed: ") + QString::fromUtf8(e.what());
    }
    try {
        prices = co_await std::move(pricingRead);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] pricing read failed: ") + QString::fromUtf8(e.what());
    }
    try {
        shown = co_await std::move(displayRead);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] display read failed: ") + QString::fromUtf8(e.what());
    }
    // Only the latest load applies: an earlier one that ends later carries older values.
    if (!self || generation != m_loadGeneration)
        co_return;
    // A follow that finds what the page shows (the stream's first answer, or a write of other settings) leaves
    // the page as it is: rebuilt, it would take away the field she has just clicked into.
    const cloud::Value before = quiet && !m_loading ? shownState() : cloud::Value();
    // The message editors on the page name their rows by id, and blank rows are no settings: a page left as it
    // is keeps its own rows.
    const QList<DisplayRow> rowsShown = m_displayRows;
    // A reload that fails locks its groups again even if an earlier one had succeeded. The old
    // values stay on the page under the retry line.
    m_configLoaded = config.has_value();
    m_pricingLoaded = prices.has_value();
    m_displayLoaded = shown.has_value();
    if (config) {
        // Each value goes to the page and to the process-wide ClinicFeatures together, so the rest
        // of the program sees the new settings without reading them itself.
        m_proceduresEnabled = ClinicFeatures::proceduresEnabled = config->proceduresEnabled;
        m_quickProcedureEnabled = ClinicFeatures::quickProcedureEnabled = config->quickProcedureEnabled;
        m_receptionCollectsOnly = ClinicFeatures::receptionCollectsOnly = config->receptionCollectsOnly;
        m_receptionFullAccess = ClinicFeatures::receptionFullAccess = config->receptionFullAccess;
        m_requirePaymentBeforeClose = ClinicFeatures::requirePaymentBeforeClose = config->requirePaymentBeforeClose;
        m_referralsEnabled = ClinicFeatures::referralsEnabled = config->referralsEnabled;
        m_plainPaperPrinting = ClinicFeatures::plainPaperPrinting = config->plainPaperPrinting;
        m_vitalSigns = ClinicFeatures::vitalSigns() = config->vitalSigns;
        // Called after the whole set is written, so nobody it reaches finds old and new values
        // mixed.
        ClinicFeatures::published();
        m_openingTime = config->openingTime;
        m_dayOff = config->dayOff;
        m_registrationEnabled = config->registrationEnabled;
        m_followUp = config->followUp;
        // The fields hold text, not numbers: presets 3, 7 and 14 become "3, 7, 14", a form
        // _followUpValues() can read back.
        QStringList days, months;
        for (int d : m_followUp.dayPresets)
            days << QString::number(d);
        for (int m : m_followUp.monthPresets)
            months << QString::number(m);
        m_dayPresetsText = days.join(QStringLiteral(", "));
        m_monthPresetsText = months.join(QStringLiteral(", "));
    }
    if (prices) {
        // A price of zero or less is shown as an empty field.
        m_visitPriceText = prices->visitPrice > 0 ? utils::storedWholeText(prices->visitPrice) : QString();
        m_currencyText = prices->currency;
        m_revisitFree = prices->revisitFree;
        m_revisitDaysText = QString::number(prices->revisitFreeDays);
    }
    if (shown) {
        // Rows get new ids from a counter that keeps rising, so an id is not reused for another
        // message during the page's life.
        m_displayRows.clear();
        for (const models::DisplayMessage& message : shown->messages)
            m_displayRows.append({m_nextDisplayRow++, message.title, message.body});
        m_displayShown = shown->enabled;
        m_nameMode = shown->nameMode;
    }
    // A group whose read failed gets no snapshot, so unsavedGroups() cannot report it and leaving
    // does not offer to save values that were not read.
    m_saved.clear();
    if (config) {
        markSaved(SavedGroup::followUp);
        markSaved(SavedGroup::vitalSigns);
    }
    if (prices)
        markSaved(SavedGroup::pricing);
    if (shown)
        markSaved(SavedGroup::display);
    // Has to come before m_loading is cleared, since the first load must draw the page whatever it
    // finds: until then only the progress ring is there.
    const bool unchanged = quiet && !m_loading && before == shownState();
    m_loading = false;
    m_storedChangedWhileEditing = false;
    if (unchanged)
        m_displayRows = rowsShown;
    else
        rebuild();
}

// The whole shown state as one comparable value. A quiet load takes it before and after applying
// the reads, and equal values mean there is nothing to redraw.
cloud::Value SettingsScreen::shownState() const
{
    // A QSet has no fixed order, so two equal sets could list their days differently; sorting
    // keeps that from looking like a change.
    const auto sortedDays = [](const QSet<int>& days) {
        QList<int> sorted(days.cbegin(), days.cend());
        std::sort(sorted.begin(), sorted.end());
        cloud::ValueList list;
        for (const int day : sorted)
            list << qint64(day);
        return list;
    };
    const auto sortedKeys = [](const QSet<QString>& keys) {
        QStringList sorted(keys.cbegin(), keys.cend());
        sorted.sort();
        cloud::ValueList list;
        for (const QString& key : sorted)
            list << key;
        return list;
    };
    // The opening time goes in twice: an unset time and an empty one give the same text, and
    // has_value() tells them apart.
    return cloud::ValueList { shownValues(SavedGroup::pricing), shownValues(SavedGroup::followUp),
        shownValues(SavedGroup::display), shownValues(SavedGroup::vitalSigns), m_configLoaded, m_pricingLoaded,
        m_displayLoaded, m_proceduresEnabled, m_quickProcedureEnabled, m_receptionCollectsOnly,
        m_receptionFullAccess, m_requirePaymentBeforeClose, m_referralsEnabled, m_plainPaperPrinting,
        m_registrationEnabled, m_openingTime.value_or(QString()), m_openingTime.has_value(),
        sortedDays(m_dayOff.weeklyOffDays), sortedKeys(m_dayOff.offDates), sortedKeys(m_dayOff.openDates),
        m_followUp.toMap(), m_displayShown };
}

// One group's fields in a tidied form, used both for the snapshots and for the comparison with
// them. Outer spaces are trimmed, so typing " 25000 " over "25000" is no change.
cloud::Value SettingsScreen::shownValues(SavedGroup group) const
{
    switch (group) {
    case SavedGroup::pricing:
        return cloud::ValueMap { { QStringLiteral("price"), m_visitPriceText.trimmed() },
            { QStringLiteral("currency"), m_currencyText.trimmed() }, { QStringLiteral("free"), m_revisitFree },
            { QStringLiteral("days"), m_revisitDaysText.trimmed() } };
    // simplified() also folds spaces inside the text: "3,  7" equals "3, 7". The comparison is
    // still of text, so "3,7" counts as a change although it lists the same numbers.
    case SavedGroup::followUp:
        return cloud::ValueMap { { QStringLiteral("days"), m_dayPresetsText.simplified() },
            { QStringLiteral("months"), m_monthPresetsText.simplified() },
            { QStringLiteral("on"), m_followUp.enabled },
            { QStringLiteral("remind"), qint64(m_followUp.remindBeforeDays) } };
    // A row blank in both fields is left out, so adding an empty row is no unsaved change; one
    // field filled is enough to count. m_displayShown is not part of this group and is compared in
    // shownState() alone.
    case SavedGroup::display: {
        cloud::ValueList rows;
        for (const DisplayRow& row : m_displayRows) {
            if (!row.title.trimmed().isEmpty() || !row.body.trimmed().isEmpty())
                rows << cloud::ValueList { row.title.trimmed(), row.body.trimmed() };
        }
        return cloud::ValueMap { { QStringLiteral("names"), m_nameMode }, { QStringLiteral("rows"), rows } };
    }
    case SavedGroup::vitalSigns: {
        // A bound typed that is no number stays in its card, not in the settings: it is a change too.
        cloud::ValueList refused;
        for (const VitalSignSettingsCard* card : findChildren<VitalSignSettingsCard*>()) {
            if (const QString refusal = card->refusal(); !refusal.isEmpty())
                refused << refusal;
        }
        return cloud::ValueMap { { QStringLiteral("settings"), m_vitalSigns.toMap() },
            { QStringLiteral("refused"), refused } };
    }
    }
    return {};
}

// Goes through the snapshots, not through all groups, so a group without one is never reported.
// Typing a value and then putting the old one back makes its group saved again.
QList<SettingsScreen::SavedGroup> SettingsScreen::unsavedGroups() const
{
    QList<SavedGroup> unsaved;
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (!(shownValues(it.key()) == it.value()))
            unsaved << it.key();
    }
    return unsaved;
}

// `leave` runs at once when nothing is unsaved or the changes are discarded, later when they are
// saved first, and not at all when the person stays or a save does not go through. Callers must
// put everything that depends on leaving inside it.
void SettingsScreen::askBeforeLeaving(std::function<void()> leave)
{
    if (unsavedGroups().isEmpty()) {
        leave();
        return;
    }
    switch (LeaveSettingsDialog::ask(this, m_locale.strings())) {
    case LeaveSettingsDialog::Choice::discard:
        leave();
        return;
    case LeaveSettingsDialog::Choice::save:
        saveThenLeave(std::move(leave));
        return;
    case LeaveSettingsDialog::Choice::stay:
        return;
    }
}

// Saves one group after another and leaves only if nothing is unsaved at the end. If pricing is
// stored and the follow-up save fails, pricing stays stored and the page stays open.
QCoro::Task<void> SettingsScreen::saveThenLeave(std::function<void()> leave)
{
    const QPointer<SettingsScreen> self(this);
    // The list is made once, before the first save, so the loop is not disturbed when a save
    // updates m_saved.
    for (const SavedGroup group : unsavedGroups()) {
        switch (group) {
        case SavedGroup::pricing:
            co_await _savePricing();
            break;
        case SavedGroup::followUp:
            co_await _saveFollowUpSettings();
            break;
        case SavedGroup::display:
            co_await _saveDisplay();
            break;
        case SavedGroup::vitalSigns:
            co_await _saveVitalSigns();
            break;
        }
        // The page may be destroyed during any of the waits; no member may be touched after that,
        // nor `leave` run.
        if (!self)
            co_return;
    }
    // Asks again instead of collecting results from the saves. This also catches a field changed
    // while they ran, which keeps the page open.
    if (unsavedGroups().isEmpty())
        leave();
}

void SettingsScreen::showFailure(const std::exception_ptr& failure)
{
    widgets::MessageBar::showError(this, services::failureMessage(failure, m_locale.strings()));
}

// Runs `step` once control is back in the event loop, after the current signal and focus handling.
// With the page as the timer's context the step is dropped if the page goes first, so it may
// capture `this`.
void SettingsScreen::afterFrame(std::function<void()> step)
{
    const QPointer<SettingsScreen> self(this);
    QTimer::singleShot(0, this, [self, step = std::move(step)] {
        if (self)
            step();
    });
}

// Replaces the whole page, so nothing may hold on to a control across this call. It is often
// reached from a signal of a control on the old page; that is why the new page is built first and
// the old one is deleted later. The scroll position and the focused name must be read before the
// old page is taken out, as both are lost with it.
void SettingsScreen::rebuild()
{
    // Set on each redraw, because a language change may also have turned the reading direction.
    setLayoutDirection(m_locale.textDirection());
    const int scrolled = m_scroll->verticalScrollBar()->value();
    QWidget* page = nullptr;
    if (m_loading) {
        page = new QWidget;
        auto* centre = new QVBoxLayout(page);
        auto* ring = new widgets::ProgressRing(page);
        centre->addWidget(ring, 0, Qt::AlignCenter);
    } else {
        page = buildGroups();
    }
    // A person at the keys keeps their place: the new page's control of the same name takes the focus (the
    // language or text size just chosen, a group's header), where it would otherwise fall out of the page.
    QString focusedName;
    // Only a focus inside the old page is carried over; one in a dialog or another part of the
    // window is left where it is.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_page && m_page->isAncestorOf(focused))
        focusedName = focused->objectName();
    // The old page goes once this one is in place; a field losing its focus on the way still saves.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    // Changed before the old page is really deleted, so groupIds() and group() do not look into a
    // page on its way out.
    m_page = page;
    m_scroll->setWidget(page);
    // The bar keeps the value within its range, so an old position beyond the new page's end is
    // cut to what is possible.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // A control without a name is not searched for, as the lookup could then match an unrelated
    // widget.
    if (QWidget* again = focusedName.isEmpty() ? nullptr : page->findChild<QWidget*>(focusedName))
        again->setFocus(Qt::OtherFocusReason);
    // While the progress ring is up there is no control to find, so the name is kept for the
    // redraw that builds the groups.
    if (m_loading || ssd::focusInNextPage().isEmpty())
        return;
    // A fresh page may be built before the window shows it: the focus goes once it is shown.
    const QPointer<QWidget> chosen = page->findChild<QWidget*>(ssd::focusInNextPage());
    // Used once, whether or not the control was found. Left in place, it would pull the focus back
    // at each later redraw.
    ssd::focusInNextPage().clear();
    if (chosen) {
        // The control itself is the timer's context: if another redraw deletes it first, the call
        // is dropped.
        QTimer::singleShot(0, chosen, [chosen] {
            if (chosen && chosen->isVisible())
                chosen->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Returns a page without a parent, which the scroll area takes over. The cards appear in the order
// they are put in the list. A lab page gets just the general and about groups.
QWidget* SettingsScreen::buildGroups()
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(ssd::boldLabel(s.settings(), 28, page));

    QList<QWidget*> groups;
    // The one group that asks to start open.
    groups << group(buildGeneral(), QStringLiteral("tune"), QStringLiteral("general"), s.general(), true);
    if (!m_lab) {
        if (_isFrontDesk()) {
            groups << group(buildMessaging(), QStringLiteral("chat_bubble"), QStringLiteral("messaging"), s.messaging());
            groups << group(buildDisplay(), QStringLiteral("tv"), QStringLiteral("waiting-room-display"),
                            s.waitingRoomDisplay());
            groups << group(buildFollowUp(), QStringLiteral("event_repeat"), QStringLiteral("follow-up-settings"),
                            s.followUpSettings());
        }
        // Not nested in the front desk block, but every admin passes that check too, so an admin
        // sees both sets. The owner check below stands on its own.
        if (_isAdmin()) {
            groups << group(buildClinic(), QStringLiteral("local_hospital"), QStringLiteral("clinic"), s.clinic());
            groups << group(buildVitalSigns(), QStringLiteral("favorite"), QStringLiteral("vital-signs"), s.vitalSigns());
            groups << group(buildPricing(), QStringLiteral("payments"), QStringLiteral("pricing"), s.pricing());
            groups << group(buildProcedures(), QStringLiteral("format_list_numbered"), QStringLiteral("procedure-catalog"),
                            s.procedureCatalog());
        }
        if (_isOwner())
            groups << group(buildPermissions(), QStringLiteral("admin_panel_settings"), QStringLiteral("permissions"),
                            s.receptionFullAccess());
        if (_isAdmin())
            groups << group(buildBackup(), QStringLiteral("download"), QStringLiteral("backup"), s.backupData());
        // Shown to every user outside the lab. A page opened without a user hands an empty AppUser
        // on, since the screens it opens take a reference and not an optional.
        groups << group({tile(QStringLiteral("menu_book"),
                              [this] { openDictionaryScreen(this, m_user.value_or(models::AppUser()), m_locale, m_database); },
                              s.dictionaryTitle(), s.dictionarySubtitle())},
                        QStringLiteral("menu_book"), QStringLiteral("dictionary"), s.dictionaryTitle());
        if (_isAdmin())
            groups << group({tile(QStringLiteral("grid_view"),
                                  [this] { openFormsScreen(this, m_user.value_or(models::AppUser()), m_locale, m_database); },
                                  s.formsTitle(), s.formsSubtitle())},
                            QStringLiteral("grid_view"), QStringLiteral("forms"), s.formsTitle());
    }
    groups << group(buildAbout(), QStringLiteral("info"), QStringLiteral("about"), s.aboutApplication());
    // The cards were made without a parent; this makes the page their owner, so they are deleted
    // with it.
    for (QWidget* g : groups) {
        g->setParent(page);
        column->addWidget(g);
    }
    column->addStretch(1);
    return page;
}

// Names the groups actually on the page, so the answer changes with role and lab mode. Empty until
// the first rebuild().
QStringList SettingsScreen::groupIds() const
{
    QStringList ids;
    if (!m_page)
        return ids;
    for (SettingsGroupCard* card : m_page->findChildren<SettingsGroupCard*>())
        ids << card->id();
    return ids;
}

// Null before there is a page, and for a group this user does not get. The pointer is good only
// until the next rebuild().
SettingsGroupCard* SettingsScreen::group(const QString& id) const
{
    return m_page ? m_page->findChild<SettingsGroupCard*>(QStringLiteral("settings-group-") + id) : nullptr;
}

QWidget* SettingsScreen::group(QList<QWidget*> children, const QString& icon, const QString& id, const QString& title,
                               bool initiallyExpanded)
{
    auto* card = new SettingsGroupCard(id, title, icon, children, initiallyExpanded);
    // Finds the save button by its name prefix, so a new group gets its default button just by
    // naming it "settings-save-...". Of several matches the last one is set.
    for (QPushButton* button : card->content()->findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(QLatin1String("settings-save-")))
            card->setDefaultButton(button);
    }
    return card;
}

// A button with its own layout of icon, texts and chevron, given back without a parent. The name
// set here is shared by the tiles; a caller that needs to find one gives it another, as
// buildAbout() does.
QWidget* SettingsScreen::tile(const QString& icon, std::function<void()> action, const QString& title,
                              const QString& subtitle)
{
    auto* button = new SettingsRowButton;
    button->setObjectName(QStringLiteral("settingsTile"));
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 6, 8, 6);
    auto* leading = new QLabel(button);
    leading->setPixmap(widgets::IconProvider::icon(icon, AppColors::primary, 22).pixmap(22, 22));
    row->addWidget(leading);
    auto* texts = new QVBoxLayout;
    // A subtitle that is a time or digits keeps to the reading side of the page like the title.
    const Qt::Alignment side = Qt::AlignAbsolute | Qt::AlignVCenter
                               | (m_locale.textDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // AlignAbsolute is part of `side` because Qt otherwise swaps left and right in a right-to-left
    // widget, and the side picked for the page would be turned round again.
    auto* titleLabel = new QLabel(title, button);
    titleLabel->setAlignment(side);
    titleLabel->setObjectName(QStringLiteral("tileTitle"));
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, button);
        sub->setAlignment(side);
        sub->setObjectName(QStringLiteral("tileSubtitle"));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(button);
    // Points the way the page reads: onwards is to the left in a right-to-left page.
    const QString onwards = m_locale.textDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left")
                                                                         : QStringLiteral("chevron_right");
    chevron->setPixmap(widgets::IconProvider::icon(onwards, AppColors::onSurface, 20).pixmap(20, 20));
    row->addWidget(chevron);
    button->setMinimumHeight(56);
    // Calling an empty std::function throws, so a tile without an action is simply left
    // unconnected.
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    return button;
}

// Has no parent until it is added to a laid-out widget, like the hint label below; one that is not
// added must be deleted by the caller.
QWidget* SettingsScreen::rowLabel(const QString& icon, const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* leading = new QLabel(row);
    leading->setPixmap(widgets::IconProvider::icon(icon, AppColors::primary, 20).pixmap(20, 20));
    layout->addWidget(leading);
    auto* label = new QLabel(text, row);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

QWidget* SettingsScreen::hintLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    return label;
}

// Retry runs all three reads, not just the failed one, and the load it starts is not quiet, so it
// redraws even when the values are the same.
QWidget* SettingsScreen::notLoadedLine(Read read)
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("settings-not-loaded"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    auto* text = new QLabel(s.settingsNotLoaded(), line);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    row->addWidget(text, 1);
    auto* retry = new QPushButton(s.retry(), line);
    retry->setObjectName(QStringLiteral("settings-retry"));
    row->addWidget(retry);
    Q_UNUSED(read);
    connect(retry, &QPushButton::clicked, this, [this] { _load(); });
    return line;
}

// What a group's list starts with: nothing when its read succeeded, or one line with a retry
// button. The callers add their usual rows after it, so a group whose read failed still shows
// them, locked where they ask for `loaded`.
QList<QWidget*> SettingsScreen::firstRows(Read read)
{
    const bool loaded = read == Read::config    ? m_configLoaded
                        : read == Read::pricing ? m_pricingLoaded
                                                : m_displayLoaded;
    if (loaded)
        return {};
    return {notLoadedLine(read)};
}

QWidget* SettingsScreen::switchRow(const QString& objectName, const QString& icon, const QString& title,
                                   const QString& hint, bool value, bool enabled, std::function<void(bool)> changed)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* leading = new QLabel(row);
    leading->setPixmap(widgets::IconProvider::icon(icon, AppColors::primary, 22).pixmap(22, 22));
    layout->addWidget(leading);
    auto* texts = new QVBoxLayout;
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!hint.isEmpty()) {
        auto* hintText = new QLabel(hint, row);
        hintText->setWordWrap(true);
        QFont small = hintText->font();
        // pointSizeF() is negative for a font sized in pixels; scaling that would make no sense,
        // so such a hint keeps its size.
        if (small.pointSizeF() > 0)
            small = widgets::scaledFont(small, 0.9);
        hintText->setFont(small);
        hintText->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        texts->addWidget(hintText);
    }
    layout->addLayout(texts, 1);
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(objectName);
    toggle->setChecked(value);
    toggle->setEnabled(enabled);
    // The check box carries no text of its own, the title being a separate label, so a screen
    // reader would have nothing to say without this.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle);
    // Connected after setChecked() above, so drawing a stored "on" does not run `changed` as if
    // somebody had clicked. From here on a change made by code would run it too.
    connect(toggle, &QCheckBox::toggled, this, [changed](bool on) { changed(on); });
    return row;
}

// These choices go to the providers at once and have no save button, so they play no part in
// unsavedGroups().
QList<QWidget*> SettingsScreen::buildGeneral()
{
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows;

    auto* language = new QWidget;
    auto* languageColumn = new QVBoxLayout(language);
    languageColumn->setContentsMargins(0, 0, 0, 0);
    languageColumn->addWidget(rowLabel(QStringLiteral("language"), s.language()));
    auto* chips = new QHBoxLayout;
    // Each language is shown by its own catalogue's name for it, so a person can find theirs
    // whatever the page is set to.
    for (const auto& [code, strings] : l10n::LocaleProvider::supportedLocales()) {
        QPushButton* c = ssd::chip(strings->languageName(), code == m_locale.languageCode(), language);
        c->setObjectName(QStringLiteral("settings-language-") + code);
        connect(c, &QPushButton::clicked, this, [this, c, code = code] {
            // A change rebuilds the page (changed()); the current language changes nothing and stays chosen.
            if (code == m_locale.languageCode())
                c->setChecked(true);
            else
                m_providers.locale->setLocale(code);
        });
        chips->addWidget(c);
    }
    chips->addStretch(1);
    languageColumn->addLayout(chips);
    rows << language;

    auto* size = new QWidget;
    auto* sizeColumn = new QVBoxLayout(size);
    sizeColumn->setContentsMargins(0, 0, 0, 0);
    sizeColumn->addWidget(rowLabel(QStringLiteral("format_size"), s.textSize()));
    auto* sizes = new QHBoxLayout;
    for (double factor : theme::TextScaleProvider::factors()) {
        // The factors are doubles, so they are compared with a tolerance; qFuzzyCompare suits them
        // as long as none is zero.
        QPushButton* c = ssd::chip(QStringLiteral("A"), qFuzzyCompare(factor, m_providers.textScale->scale()), size);
        // The factor is part of the name, so the chip on the next page can be found: 1.0 gives
        // "settings-text-scale-1" and 1.25 gives "settings-text-scale-1.25". At 1.25 the letter is
        // drawn at 20 px, 16 times the factor.
        c->setObjectName(QStringLiteral("settings-text-scale-") + QString::number(factor));
        // Each "A" is drawn at the size it stands for; the application's style sheet sets the buttons' font
        // size, so the chip's own sheet has to say it too.
        c->setStyleSheet(c->styleSheet()
                         + QStringLiteral("QPushButton { font-size: %1px; font-weight: 700; }").arg(qRound(16 * factor)));
        connect(c, &QPushButton::clicked, this, [this, c, factor] {
            // A click on the current size has just unchecked its chip, and with no change there is
            // no redraw to correct it, so it is checked again by hand.
            if (qFuzzyCompare(factor, m_providers.textScale->scale())) {
                c->setChecked(true);
            } else {
                // Noted before setScale(), because the new page may be built before that call
                // returns and looks for the name then.
                ssd::focusInNextPage() = c->objectName();
                m_providers.textScale->setScale(factor);
            }
        });
        sizes->addWidget(c);
    }
    sizes->addStretch(1);
    sizeColumn->addLayout(sizes);
    rows << size;

    auto* palettes = new QWidget;
    auto* paletteColumn = new QVBoxLayout(palettes);
    paletteColumn->setContentsMargins(0, 0, 0, 0);
    paletteColumn->addWidget(rowLabel(QStringLiteral("palette"), s.colorPalette()));
    for (const theme::AppPalette& palette : theme::AppPalette::all()) {
        // Compared by id, so it does not matter that the two palettes are separate objects.
        const bool current = palette.id == m_providers.palette->palette().id;
        auto* row = new SettingsRowButton(palettes);
        row->setObjectName(QStringLiteral("settings-palette-") + palette.id);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setMinimumHeight(40);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        // Shows the palette's own colours, not the current theme's. A radius of 10 on a 20 px
        // square makes each a circle.
        for (const QColor& colour : {palette.colors.primary, palette.colors.secondary, palette.colors.surface}) {
            auto* swatch = new QLabel(row);
            swatch->setFixedSize(20, 20);
            swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px;")
                                      .arg(colour.name(), AppColors::divider.name()));
            line->addWidget(swatch);
        }
        auto* name = new QLabel(palette.label(s), row);
        name->setObjectName(QStringLiteral("paletteName"));
        QFont font = name->font();
        font.setBold(current);
        name->setFont(font);
        line->addWidget(name, 1);
        if (current) {
            auto* check = new QLabel(row);
            check->setObjectName(QStringLiteral("paletteCheck"));
            check->setPixmap(widgets::IconProvider::icon(QStringLiteral("check"), AppColors::primary, 20).pixmap(20, 20));
            line->addWidget(check);
        }
        // Captures a copy of the id, as the loop's palette is not to be relied on after this
        // function returns. The row's name is noted before the change, as for the text size.
        connect(row, &QToolButton::clicked, this, [this, row, id = palette.id] {
            ssd::focusInNextPage() = row->objectName();
            m_providers.palette->setPalette(id);
        });
        paletteColumn->addWidget(row);
    }
    rows << palettes;
    return rows;
}

QList<QWidget*> SettingsScreen::buildAbout()
{
    const l10n::AppStrings& s = m_locale.strings();
    QWidget* about = tile(QStringLiteral("info"), [this] { _showAboutDialog(); }, s.aboutApplication(), _versionLabel(s));
    about->setObjectName(QStringLiteral("settings-about"));
    QWidget* update = tile(QStringLiteral("system_update"),
                           [this] {
                               // Guarded pointers, which turn null if the page or the language
                               // object is destroyed before the check is done with them.
                               const QPointer<QWidget> screen(this);
                               const QPointer<l10n::LocaleProvider> locale(m_providers.locale);
                               widgets::UpdateDialog::checkForUpdateManually(screen, locale);
                           },
                           s.softwareUpdate(), _versionLabel(s));
    update->setObjectName(QStringLiteral("settings-update"));
    return {about, update};
}

// The dialog is opened without waiting and deletes itself on closing, so it must be on the heap
// and no pointer to it may be kept.
void SettingsScreen::_showAboutDialog()
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("settingsAboutDialog"));
    dialog->setLayoutDirection(m_locale.textDirection());
    dialog->setWindowTitle(s.aboutApplication());
    auto* outer = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* logoPanel = new QLabel(body);
    logoPanel->setAlignment(Qt::AlignCenter);
    logoPanel->setMinimumHeight(52);
    logoPanel->setStyleSheet(QStringLiteral("background: #0F172A; border-radius: 8px; color: white;"));
    const QPixmap logo(QStringLiteral(":/assets/halvex_logo.png"));
    // Without the image the panel shows the name as text; the white in the panel's style is for
    // this case, on the dark background.
    if (!logo.isNull())
        logoPanel->setPixmap(logo.scaledToHeight(36, Qt::SmoothTransformation));
    else
        logoPanel->setText(QStringLiteral("Halvex"));
    column->addWidget(logoPanel);
    column->addWidget(ssd::boldLabel(Brand::name(s), 18, body));
    auto* version = new QLabel(_versionLabel(s), body);
    version->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    column->addWidget(version);
    auto* line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    column->addWidget(new QLabel(s.developedBy(), body));
    QLabel* maker = ssd::boldLabel(QStringLiteral("Halvex"), 22, body);
    maker->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::primary.name()));
    column->addWidget(maker);
    auto* tagline = new QLabel(s.makerTagline(), body);
    QFont italic = tagline->font();
    italic.setItalic(true);
    tagline->setFont(italic);
    column->addWidget(tagline);

    // The paths added below begin with a slash, so the base is expected to end without one.
    const QString host = ConnectionSettings::webHostBase();
    QList<ssd::Contact> contacts = ssd::makerContacts();
    contacts << ssd::Contact{QStringLiteral("privacy_tip"), s.privacyPolicy(), host + QStringLiteral("/privacy")};
    contacts << ssd::Contact{QStringLiteral("person_remove"), s.requestAccountDeletion(),
                             host + QStringLiteral("/delete-account")};
    contacts << ssd::makerSocialPages();
    for (const ssd::Contact& contact : contacts) {
        auto* row = new SettingsRowButton(body);
        row->setObjectName(QStringLiteral("aboutContact"));
        // The rows share one object name; the link kept here tells them apart and is the same one
        // a click opens.
        row->setProperty("link", contact.link);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setMinimumHeight(36);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel(row);
        icon->setPixmap(widgets::IconProvider::icon(contact.icon, AppColors::primary, 18).pixmap(18, 18));
        layout->addWidget(icon);
        auto* text = new QLabel(contact.text, row);
        // Phone numbers and addresses keep their left-to-right order on a right-to-left page,
        // where a leading plus sign could otherwise move to the other end. The alignment that
        // follows still puts the text on the page's reading side.
        text->setLayoutDirection(Qt::LeftToRight);
        text->setAlignment(m_locale.textDirection() == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignVCenter
                                                                        : Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(text, 1);
        auto* open = new QLabel(row);
        open->setPixmap(widgets::IconProvider::icon(QStringLiteral("open_in_new"), AppColors::onSurface, 16).pixmap(16, 16));
        layout->addWidget(open);
        // Holds a copy of the link, as the contact list ends with this function while the dialog
        // stays open. With the row as context, the connection ends with the dialog.
        connect(row, &QToolButton::clicked, row, [link = contact.link] { QDesktopServices::openUrl(QUrl(link)); });
        column->addWidget(row);
    }
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* close = buttons->addButton(s.close(), QDialogButtonBox::AcceptRole);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    outer->addWidget(buttons);
    dialog->setMinimumWidth(360);
    // Comes after the content and the buttons are in place, since the fit is measured from them.
    widgets::fitDialogToContent(dialog, scroll);
    // open() makes the dialog modal to its window and returns at once, so reloads and redraws go
    // on behind it.
    dialog->open();
}

} // namespace screens
