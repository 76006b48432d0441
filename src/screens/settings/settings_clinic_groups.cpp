// The clinic-wide groups of the settings page: the switches, opening time and days off, pricing, follow-ups
// and the waiting-room display. Every write goes through the service that owns the setting.

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "constants/config_keys.h"
#include "l10n/locale_provider.h"
#include "models/pricing_settings.h"
#include "screens/settings/clinic_time_dialogs.h"
#include "screens/settings/settings_links.h"
#include "screens/settings/settings_screen.h"
#include "services/money/pricing_service.h"
#include "services/queue/display_service.h"
#include "services/queue/queue_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/typed_number.h"
#include "widgets/busy_button.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/number_field.h"
#include "widgets/reading_direction.h"
#include "widgets/time_picker_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

namespace settings_clinic_groups_detail {

// Reads the exception's bytes as UTF-8. The text goes only into debug lines here; what the person
// reads comes from showFailure.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The stretch ahead of the button takes the spare width, which pushes the button to the trailing
// end of the row. The layout makes the row the button's parent, so deleting the row deletes both.
QWidget* saveRow(QWidget* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(button);
    return row;
}

// Builds a text box whose every change goes straight to the caller's callback. The callers store
// the text in a member of the page, so a later rebuild() can fill a new box with what was typed
// and the save methods need not read widgets.
QLineEdit* field(const QString& objectName, const QString& placeholder, const QString& text,
                 std::function<void(const QString&)> changed)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    // Filled before the signal is connected, so the starting text is not reported as an edit.
    edit->setText(text);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [changed](const QString& t) { changed(t); });
    return edit;
}

// Stacks a label, the field and, when help is not empty, a muted wrapped hint. The returned box
// becomes the field's parent, so hiding or deleting the box takes the field with it. Pricing uses
// this to hide the revisit days.
QWidget* labelled(const QString& label, QWidget* field, const QString& help = QString())
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(label, box));
    field->setParent(box);
    column->addWidget(field);
    if (!help.isEmpty()) {
        auto* hint = new QLabel(help, box);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        column->addWidget(hint);
    }
    return box;
}

// The debug line's name of each switch is its document key.
const QStringList& featureKeys()
{
    // The same seven keys that processWideCopy answers for. The registration switch is in neither.
    static const QStringList keys{ConfigKeys::proceduresEnabled,       ConfigKeys::quickProcedureEnabled,
                                  ConfigKeys::receptionCollectsOnly,   ConfigKeys::receptionFullAccess,
                                  ConfigKeys::requirePaymentBeforeClose, ConfigKeys::referralsEnabled,
                                  ConfigKeys::plainPaperPrinting};
    return keys;
}

// Maps a key to the static flag the rest of the program reads, or nullptr when the switch has
// none, as with registration. _setSwitch tests the pointer before each write through it.
bool* processWideCopy(const QString& key)
{
    if (key == ConfigKeys::proceduresEnabled)
        return &ClinicFeatures::proceduresEnabled;
    if (key == ConfigKeys::quickProcedureEnabled)
        return &ClinicFeatures::quickProcedureEnabled;
    if (key == ConfigKeys::receptionCollectsOnly)
        return &ClinicFeatures::receptionCollectsOnly;
    if (key == ConfigKeys::receptionFullAccess)
        return &ClinicFeatures::receptionFullAccess;
    if (key == ConfigKeys::requirePaymentBeforeClose)
        return &ClinicFeatures::requirePaymentBeforeClose;
    if (key == ConfigKeys::referralsEnabled)
        return &ClinicFeatures::referralsEnabled;
    if (key == ConfigKeys::plainPaperPrinting)
        return &ClinicFeatures::plainPaperPrinting;
    return nullptr;
}

// Sends one switch to the setter that owns it. The parameters are taken by value because the
// coroutine outlives the call that starts it, and references could dangle while the write is
// pending.
QCoro::Task<void> writeSwitch(cloud::Database db, QString key, bool value)
{
    const services::TreatmentService treatments(db);
    if (key == ConfigKeys::proceduresEnabled)
        co_await treatments.setProceduresEnabled(value);
    else if (key == ConfigKeys::quickProcedureEnabled)
        co_await treatments.setQuickProcedureEnabled(value);
    else if (key == ConfigKeys::receptionCollectsOnly)
        co_await treatments.setReceptionCollectsOnly(value);
    else if (key == ConfigKeys::receptionFullAccess)
        co_await treatments.setReceptionFullAccess(value);
    else if (key == ConfigKeys::requirePaymentBeforeClose)
        co_await treatments.setRequirePaymentBeforeClose(value);
    else if (key == ConfigKeys::referralsEnabled)
        co_await treatments.setReferralsEnabled(value);
    else if (key == ConfigKeys::plainPaperPrinting)
        co_await treatments.setPlainPaperPrinting(value);
    else {
        // Every key not matched above ends here and is written as the registration switch. A new
        // switch therefore needs its own branch in this chain and in shownSwitch.
        const services::QueueService queue(db);
        co_await queue.setRegistrationEnabled(value);
    }
}

// The visit price: an amount, empty for free visits.
utils::NumberRule visitPriceRule()
{
    utils::NumberRule rule = utils::amountRule();
    rule.whenEmpty = 0;
    return rule;
}

// Days within which a revisit is free: up to ten years, 14 when left empty.
utils::NumberRule revisitDaysRule()
{
    utils::NumberRule rule = utils::wholeRule(0, 3650);
    rule.whenEmpty = 14;
    return rule;
}

} // namespace settings_clinic_groups_detail

namespace scg = settings_clinic_groups_detail;

namespace {
// Matches none of the ConfigKeys tests, so it reaches the last branch of both shownSwitch and
// writeSwitch, and processWideCopy gives nullptr for it.
const QString kRegistrationKey = QStringLiteral("registrationEnabled");
}

// ---- switches ---------------------------------------------------------------------------------------------

bool* SettingsScreen::shownSwitch(const QString& key)
{
    if (key == ConfigKeys::proceduresEnabled)
        return &m_proceduresEnabled;
    if (key == ConfigKeys::quickProcedureEnabled)
        return &m_quickProcedureEnabled;
    if (key == ConfigKeys::receptionCollectsOnly)
        return &m_receptionCollectsOnly;
    if (key == ConfigKeys::receptionFullAccess)
        return &m_receptionFullAccess;
    if (key == ConfigKeys::requirePaymentBeforeClose)
        return &m_requirePaymentBeforeClose;
    if (key == ConfigKeys::referralsEnabled)
        return &m_referralsEnabled;
    if (key == ConfigKeys::plainPaperPrinting)
        return &m_plainPaperPrinting;
    // The fallback for a key not named above, registration included. The result is never null, so
    // clinicSwitch and _setSwitch can dereference it without a test.
    return &m_registrationEnabled;
}

// Ties a row to its key: the state shown comes from the member that shownSwitch finds, and a
// toggle goes to _setSwitch with the same key. The key is captured by value because the row
// outlives this call.
QWidget* SettingsScreen::clinicSwitch(const QString& objectName, const QString& icon, const QString& title,
                                      const QString& hint, const QString& key)
{
    return switchRow(objectName, icon, title, hint, *shownSwitch(key), m_configLoaded,
                     [this, key](bool on) { _setSwitch(key, on); });
}

// Shows the new value first and writes it afterwards, undoing everything if the write fails.
// Example: quick procedure goes from off to on. The member and the process-wide flag become true,
// the menu callback runs, and the write throws. Both go back to false, the callback runs again,
// the page is rebuilt and the error is shown.
QCoro::Task<void> SettingsScreen::_setSwitch(QString key, bool value)
{
    const QPointer<SettingsScreen> self(this);
    bool* shown = shownSwitch(key);
    bool* processWide = scg::processWideCopy(key);
    // Must be read before the member is overwritten, since it is the only record of what to go
    // back to.
    const bool old = *shown;
    *shown = value;
    if (processWide)
        *processWide = value;
    // Only these two switches change what the menu offers, so only they run m_onFeaturesChanged.
    const bool procedures = key == ConfigKeys::proceduresEnabled;
    const bool quick = key == ConfigKeys::quickProcedureEnabled;
    if (procedures) {
        // Called once the process-wide flag holds the new value, so whoever reacts reads the new
        // state and not the old one.
        ClinicFeatures::published();
        // The procedure group's other rows follow this switch at once.
        rebuild();
    }
    if ((procedures || quick) && m_onFeaturesChanged)
        m_onFeaturesChanged();
    // A copy kept in the coroutine's own frame, so the write does not reach into the page while it
    // is pending.
    const cloud::Database db = m_database;
    std::exception_ptr failure;
    try {
        co_await scg::writeSwitch(db, key, value);
        // Nothing is left to do on success: the page, the process-wide flag and the menu took the
        // new value before the write began.
        co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] ") + key + QStringLiteral(" write failed: ") + scg::errorText(e);
        // Held until the old values are back, so the error appears over a page that already shows
        // the true state.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (processWide)
        *processWide = old;
    if (procedures)
        ClinicFeatures::published();
    *shown = old;
    if ((procedures || quick) && m_onFeaturesChanged)
        m_onFeaturesChanged();
    // Tested once more because the callback above runs code from outside the page, which may have
    // closed it.
    if (self) {
        rebuild();
        showFailure(failure);
    }
}

// The dental vertical has no switch for procedures as a whole, so its rows are always listed.
// Elsewhere they follow m_proceduresEnabled, which is why _setSwitch rebuilds the page when that
// switch moves.
QList<QWidget*> SettingsScreen::buildProcedures()
{
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::config);
    if (!Vertical::isDental())
        rows << clinicSwitch(QStringLiteral("settings-procedures-enabled"), QStringLiteral("medical_services"),
                             s.enableProcedures(), s.enableProceduresHint(), ConfigKeys::proceduresEnabled);
    if (Vertical::isDental() || m_proceduresEnabled) {
        rows << clinicSwitch(QStringLiteral("settings-quick-procedure-enabled"), QStringLiteral("bolt"),
                             s.enableQuickProcedure(), s.enableQuickProcedureHint(), ConfigKeys::quickProcedureEnabled);
        QWidget* catalogue = tile(QStringLiteral("format_list_numbered"),
                                  [this] {
                                      // The catalogue needs a user object. When none is held, a
                                      // default-constructed one is passed.
                                      openProcedureCatalog(this, m_user.value_or(models::AppUser()), m_locale,
                                                           m_database);
                                  },
                                  s.procedureCatalog(), s.procedures());
        catalogue->setObjectName(QStringLiteral("settings-procedure-catalog"));
        rows << catalogue;
        rows << clinicSwitch(QStringLiteral("settings-reception-collects-only"), QStringLiteral("point_of_sale"),
                             s.receptionCollectsOnly(), s.receptionCollectsOnlyHint(),
                             ConfigKeys::receptionCollectsOnly);
        rows << clinicSwitch(QStringLiteral("settings-require-payment-before-close"), QStringLiteral("lock_clock"),
                             s.requirePaymentBeforeClose(), s.requirePaymentBeforeCloseHint(),
                             ConfigKeys::requirePaymentBeforeClose);
    }
    return rows;
}

// A single switch, which writes itself on toggling through _setSwitch, so this group has no save
// button.
QList<QWidget*> SettingsScreen::buildPermissions()
{
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::config);
    rows << clinicSwitch(QStringLiteral("settings-reception-full-access"), QStringLiteral("admin_panel_settings"),
                         s.receptionFullAccess(), s.receptionFullAccessHint(), ConfigKeys::receptionFullAccess);
    return rows;
}

// ---- clinic: opening time, consultation time, days off, three switches --------------------------------------

QList<QWidget*> SettingsScreen::buildClinic()
{
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::config);
    // Until the configuration has been read, the members hold only their starting values. The
    // tiles stay disabled so that nobody edits those as if they were the clinic's own.
    const bool loaded = m_configLoaded;
    QWidget* opening = tile(QStringLiteral("schedule"), [this] { _selectOpeningTime(); }, s.openingTime(),
                            m_openingTime.value_or(QString()));
    opening->setObjectName(QStringLiteral("settings-opening-time"));
    opening->setEnabled(loaded);
    rows << opening;
    // Consultation time is offered outside the dental vertical only.
    if (!Vertical::isDental()) {
        QWidget* consultation = tile(QStringLiteral("settings"), [this] { _showDoctorTimeDialog(); },
                                     s.doctorTimeSettings());
        consultation->setObjectName(QStringLiteral("settings-doctor-time"));
        consultation->setEnabled(loaded);
        rows << consultation;
    }
    QWidget* daysOff = tile(QStringLiteral("event_busy"), [this] { _showDayOffDialog(); }, s.dayOffSettings(),
                            _daysOffText(s, m_dayOff.weeklyOffDays));
    daysOff->setObjectName(QStringLiteral("settings-days-off"));
    daysOff->setEnabled(loaded);
    rows << daysOff;
    rows << clinicSwitch(QStringLiteral("settings-referrals-enabled"), QStringLiteral("share"), s.trackReferrals(),
                         s.trackReferralsHint(), ConfigKeys::referralsEnabled);
    rows << clinicSwitch(QStringLiteral("settings-registration-enabled"), QStringLiteral("how_to_reg"),
                         s.registrationEnabled(), s.registrationEnabledHint(), kRegistrationKey);
    rows << clinicSwitch(QStringLiteral("settings-plain-paper-printing"), QStringLiteral("print"),
                         s.plainPaperPrinting(), s.plainPaperPrintingHint(), ConfigKeys::plainPaperPrinting);
    return rows;
}

void SettingsScreen::_selectOpeningTime()
{
    // Without the stored settings the picker would open at its default as if that were the
    // clinic's time.
    if (!m_configLoaded)
        return;
    // The picker starts at 09:00 unless a usable time is stored. "08:30" splits into 8 and 30 and
    // opens at 08:30. An empty value, "8" (one part), "ab:10" (not a number) and "25:00" (not a
    // valid time) all keep 09:00.
    QTime initial(9, 0);
    const QStringList parts = m_openingTime.value_or(QString()).split(QLatin1Char(':'));
    bool hourOk = false, minuteOk = false;
    if (parts.size() == 2) {
        const int hour = parts.at(0).toInt(&hourOk);
        const int minute = parts.at(1).toInt(&minuteOk);
        if (hourOk && minuteOk && QTime::isValid(hour, minute, 0))
            initial = QTime(hour, minute);
    }
    // pickTime, when set, stands in for the dialog. Either way an empty answer means the person
    // cancelled, and nothing is written.
    const std::optional<QTime> picked = pickTime ? pickTime(initial)
                                                 : widgets::TimePickerDialog::pick(this, m_locale.strings(),
                                                                                   m_locale.strings().openingTime(),
                                                                                   initial);
    if (picked)
        _saveOpeningTime(*picked);
}

// Unlike the switches, the opening time changes on the page only after the write has succeeded, so
// a failure leaves nothing to undo.
QCoro::Task<void> SettingsScreen::_saveOpeningTime(QTime time)
{
    const QPointer<SettingsScreen> self(this);
    // Two digits each on the 24-hour clock, so five past nine is stored as "09:05".
    // _selectOpeningTime splits this same form at the colon.
    const QString text = time.toString(QStringLiteral("HH:mm"));
    const services::QueueService queue(m_database);
    try {
        co_await queue.setOpeningTime(text);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings_screen] error: ") + scg::errorText(e);
        // With the page closed, the debug line is the only trace of the failure.
        if (self)
            showFailure(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    m_openingTime = text;
    rebuild();
}

// The dialog is given its own QueueService and no values from this page. Once it is accepted the
// page reads its settings again through _load(), instead of taking values over from the dialog.
void SettingsScreen::_showDoctorTimeDialog()
{
    auto* dialog = new DoctorTimeSettingsDialog(services::QueueService(m_database), m_locale.strings(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<SettingsScreen> self(this);
    connect(dialog, &QDialog::accepted, this, [self] {
        if (self)
            self->_load();
    });
    dialog->open();
}

// Starts from the days off the page holds now, so m_dayOff must be loaded first; the tile that
// opens this is disabled until then. An accepted dialog leads to a fresh _load(), while a
// cancelled one changes nothing.
void SettingsScreen::_showDayOffDialog()
{
    auto* dialog = new DayOffSettingsDialog(services::QueueService(m_database), m_dayOff, m_locale.strings(),
                                            m_locale.textDirection(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<SettingsScreen> self(this);
    connect(dialog, &QDialog::accepted, this, [self] {
        if (self)
            self->_load();
    });
    dialog->open();
}

// ---- saving a group -----------------------------------------------------------------------------------------

void SettingsScreen::showSavedOn(QPushButton* button)
{
    // The label and icon are taken before they are replaced, because the timer below puts back
    // these exact two.
    const QString text = button->text();
    const QIcon icon = button->icon();
    button->setText(m_locale.strings().wsSaved());
    button->setIcon(widgets::IconProvider::icon(QStringLiteral("check"), AppColors::onPrimary, 18));
    // The button is the timer's context object. If a rebuild deletes the button before the time is
    // up, Qt drops the call and the lambda never touches a dead widget.
    QTimer::singleShot(kSavedNoticeMs, button, [button, text, icon] {
        button->setText(text);
        button->setIcon(icon);
    });
}

// The path shared by the save buttons: mark as saving, run the write, report, unmark. It returns
// true only if the write ended without an exception and the page still exists, so callers may
// record the values as saved on true. The caller tests and refuses a second save; this method only
// sets the flag.
QCoro::Task<bool> SettingsScreen::runSave(bool* saving, QString buttonName, QString logPrefix,
                                          std::function<QCoro::Task<void>()> write)
{
    const QPointer<SettingsScreen> self(this);
    *saving = true;
    // The button is looked up by name here and again after the write, not kept as a pointer,
    // because a rebuild in between may have replaced it with a new one.
    if (auto* button = findChild<widgets::BusyButton*>(buttonName))
        button->setBusy(true);
    bool saved = false;
    try {
        co_await write();
        // Reached only when the write did not throw. After an exception it stays false, and the
        // error is the only message shown.
        saved = true;
    } catch (const std::exception& e) {
        qDebug().noquote() << logPrefix + scg::errorText(e);
        if (self)
            showFailure(std::current_exception());
    }
    // The saving pointer leads into the page, so it must not be written through once the page is
    // gone.
    if (!self)
        co_return false;
    *saving = false;
    if (auto* button = findChild<widgets::BusyButton*>(buttonName))
        button->setBusy(false);
    // A save that went through says so, briefly: the page itself looks the same before and after. The button
    // says it too, where the person looks after clicking it.
    if (saved) {
        widgets::MessageBar::showInfo(this, m_locale.strings().wsSaved(), kSavedNoticeMs);
        if (auto* button = findChild<widgets::BusyButton*>(buttonName))
            showSavedOn(button);
    }
    co_return saved;
}

// ---- pricing -----------------------------------------------------------------------------------------------

QList<QWidget*> SettingsScreen::buildPricing()
{
    // The three texts and the toggle live in members that the fields keep up to date, and nothing
    // reaches the database until Save. _savePricing reads those members and not the widgets.
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::pricing);
    const bool loaded = m_pricingLoaded;
    rows << rowLabel(QStringLiteral("payments"), s.pricing());
    auto* priceRow = new QWidget;
    auto* line = new QHBoxLayout(priceRow);
    line->setContentsMargins(0, 0, 0, 0);
    QLineEdit* price = scg::field(QStringLiteral("settings-visit-price"), QString(), m_visitPriceText,
                                  [this](const QString& t) { m_visitPriceText = t; });
    // The field gets its rule from the same function that _savePricing uses, so what the box is
    // marked with and what the save accepts cannot drift apart. The revisit days do likewise.
    widgets::markNumberField(price, s.visitPrice(), scg::visitPriceRule(), QStringLiteral("settings-save-pricing"));
    widgets::makeLeftToRightField(price, widgets::LtrField::amount);
    QLineEdit* currency = scg::field(QStringLiteral("settings-currency"), QString(), m_currencyText,
                                     [this](const QString& t) { m_currencyText = t; });
    currency->setMaxLength(8);
    widgets::makeLeftToRightField(currency, widgets::LtrField::code);
    // Stretch factors 2 and 1: the price gets twice the share of the width that the currency gets.
    line->addWidget(scg::labelled(s.visitPrice(), price), 2);
    line->addWidget(scg::labelled(s.currency(), currency), 1);
    rows << priceRow;
    QLineEdit* days = scg::field(QStringLiteral("settings-revisit-free-days"), QString(), m_revisitDaysText,
                                 [this](const QString& t) { m_revisitDaysText = t; });
    widgets::markNumberField(
        days, s.revisitFreeDays(), scg::revisitDaysRule(), QStringLiteral("settings-save-pricing"));
    widgets::makeLeftToRightField(days, widgets::LtrField::amount);
    QWidget* daysBox = scg::labelled(s.revisitFreeDays(), days);
    // Only changes the page. The toggle is stored together with the price when Save is clicked,
    // unlike the clinic switches, which write at once.
    rows << switchRow(QStringLiteral("settings-revisit-free-toggle"), QStringLiteral("autorenew"), s.revisitFree(),
                      QString(), m_revisitFree, loaded, [this, daysBox](bool on) {
                          if (!on) {
                              // Hiding a widget that has the focus makes Qt pass the focus on to
                              // another one. Giving it up first avoids that jump. The test limits
                              // this to widgets inside this page.
                              if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                                  focused->clearFocus();
                          }
                          m_revisitFree = on;
                          daysBox->setVisible(on);
                      });
    // The toggle's callback runs only on a change, so the first state has to be set here.
    daysBox->setVisible(m_revisitFree);
    rows << daysBox;
    auto* save = new widgets::BusyButton(s.save());
    save->setObjectName(QStringLiteral("settings-save-pricing"));
    save->setIcon(widgets::IconProvider::icon(QStringLiteral("save"), AppColors::onPrimary, 18));
    save->setEnabled(loaded);
    // Taken from the flag so that a button created by a rebuild in the middle of a save still
    // shows as busy.
    save->setBusy(m_savingPricing);
    connect(save, &QPushButton::clicked, this, [this] { _savePricing(); });
    rows << scg::saveRow(save);
    // Editing waits until the prices are read, since typing over values not yet loaded could store
    // them by mistake.
    for (QWidget* w : {price, currency, days})
        w->setEnabled(loaded);
    return rows;
}

QCoro::Task<void> SettingsScreen::_savePricing()
{
    // Stops a save before the stored prices are known, and a second click while the first write is
    // still running.
    if (!m_pricingLoaded || m_savingPricing)
        co_return;
    // An empty field stands for its default; anything typed that is not a number the field takes is refused,
    // so that a typo never replaces the stored price with a value nobody typed.
    const l10n::AppStrings& s = m_locale.strings();
    const utils::TypedNumber price = utils::readTypedNumber(m_visitPriceText, scg::visitPriceRule());
    const utils::TypedNumber days = utils::readTypedNumber(m_revisitDaysText, scg::revisitDaysRule());
    // Both numbers are checked before anything is written, so a bad one never leads to half a
    // save. When both are wrong, the message is about the price; the days are reported on the next
    // try.
    if (!price.ok() || !days.ok()) {
        const QString message = !price.ok()
            ? utils::typedNumberMessage(s, s.visitPrice(), price, scg::visitPriceRule())
            : utils::typedNumberMessage(s, s.revisitFreeDays(), days, scg::revisitDaysRule());
        widgets::MessageBar::showError(this, message);
        co_return;
    }
    models::PricingSettings settings;
    settings.visitPrice = price.value;
    const QString currency = m_currencyText.trimmed();
    // A currency of nothing but spaces trims to empty and is stored as "IQD", so the field is
    // never saved blank.
    settings.currency = currency.isEmpty() ? QStringLiteral("IQD") : currency;
    // The rule limits the days to at most 3650, which fits an int, so the cast loses nothing.
    settings.revisitFreeDays = int(days.value);
    settings.revisitFree = m_revisitFree;
    const services::PricingService pricing(m_database);
    // The closure owns copies of the service and the settings, and runSave holds the closure by
    // value until the write ends. The write therefore does not depend on the page or on later
    // typing.
    const std::function<QCoro::Task<void>()> write = [pricing, settings] { return pricing.savePricing(settings); };
    const QString button = QStringLiteral("settings-save-pricing");
    const QString log = QStringLiteral("[settings_screen] error: ");
    // Taken before the wait. The person can go on typing while the write runs, and m_saved must
    // record what was sent, not what the fields hold by then.
    const cloud::Value written = shownValues(SavedGroup::pricing);
    const QPointer<SettingsScreen> self(this);
    // The page is tested after the await, and m_saved is touched only if it is still there. A
    // failed save leaves the earlier record as it was.
    if (co_await runSave(&m_savingPricing, button, log, write) && self)
        m_saved.insert(SavedGroup::pricing, written);
}

// ---- follow-ups --------------------------------------------------------------------------------------------

QList<QWidget*> SettingsScreen::buildFollowUp()
{
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::config);
    const bool loaded = m_configLoaded;
    // Created before the switch row because the switch's callback shows and hides it. It is filled
    // further down and joins the rows after the switch.
    auto* details = new QWidget;
    rows << switchRow(QStringLiteral("editable-follow-up-enabled"), QStringLiteral("edit_calendar"),
                      s.enableFollowUpSettings(), s.enableFollowUpSettingsHint(), m_followUp.enabled,
                      loaded && !m_savingFollowUp, [this, details](bool on) {
                          // Only the named field is set in the change, so copyWith leaves the
                          // reminder days and the choices as they are. The new state stays on the
                          // page until Save.
                          models::FollowUpSettings::Changes change;
                          change.enabled = on;
                          m_followUp = m_followUp.copyWith(change);
                          details->setVisible(on);
                      });
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(hintLabel(s.followUpSettingsHint()));
    // Digits and separators only: anything else typed or pasted is dropped.
    const QRegularExpression allowed(QStringLiteral("[0-9\u0660-\u0669\u06F0-\u06F9,; ]*"));
    QLineEdit* dayField = scg::field(QStringLiteral("settings-follow-up-days"), QStringLiteral("3, 7, 14, 15, 21, 30"),
                                     m_dayPresetsText, [this](const QString& t) { m_dayPresetsText = t; });
    // Limits the characters, not the values: besides 0-9 it lets through Arabic-Indic and extended
    // Arabic-Indic digits, commas, semicolons and spaces. "400" can be typed here and is dealt
    // with when the settings are built for saving.
    dayField->setValidator(new QRegularExpressionValidator(allowed, dayField));
    widgets::makeLeftToRightField(dayField, widgets::LtrField::amount);
    QLineEdit* monthField = scg::field(QStringLiteral("settings-follow-up-months"), QStringLiteral("1, 2, 3, 6"),
                                       m_monthPresetsText, [this](const QString& t) { m_monthPresetsText = t; });
    monthField->setValidator(new QRegularExpressionValidator(allowed, monthField));
    widgets::makeLeftToRightField(monthField, widgets::LtrField::amount);
    column->addWidget(scg::labelled(s.followUpDayChoices(), dayField, s.followUpChoicesHint()));
    column->addWidget(scg::labelled(s.followUpMonthChoices(), monthField, s.followUpChoicesHint()));
    auto* remind = new QComboBox;
    remind->setObjectName(QStringLiteral("settings-remind-before-days"));
    // One entry for each day from 1 to 7, in order and without gaps. The index chosen below relies
    // on that.
    for (int d = 1; d <= 7; ++d)
        remind->addItem(s.followUpInDays(d), d);
    // Day d sits at index d - 1, so a stored reminder of 3 days selects index 2. A change to the
    // first day offered must change this subtraction too.
    remind->setCurrentIndex(m_followUp.remindBeforeDays - 1);
    remind->setEnabled(loaded && !m_savingFollowUp);
    // activated is sent only when the person picks an entry, so setting the index above does not
    // count as a change. The day is read from the item's data, not worked out from the index.
    connect(remind, &QComboBox::activated, this, [this, remind](int index) {
        models::FollowUpSettings::Changes change;
        change.remindBeforeDays = remind->itemData(index).toInt();
        m_followUp = m_followUp.copyWith(change);
    });
    column->addWidget(scg::labelled(s.remindBeforeDays(), remind, s.remindBeforeDaysHint()));
    // Sets the first state, which the switch's callback only changes later.
    details->setVisible(m_followUp.enabled);
    details->setEnabled(loaded);
    rows << details;
    auto* save = new widgets::BusyButton(s.save());
    save->setObjectName(QStringLiteral("settings-save-follow-up"));
    save->setEnabled(loaded);
    save->setBusy(m_savingFollowUp);
    connect(save, &QPushButton::clicked, this, [this] { _saveFollowUpSettings(); });
    rows << scg::saveRow(save);
    return rows;
}

// Builds the settings from the two texts and the page's state, writes them, and then shows the
// person the lists as they were stored. Entries that were dropped or reordered become visible this
// way.
QCoro::Task<void> SettingsScreen::_saveFollowUpSettings()
{
    if (!m_configLoaded || m_savingFollowUp)
        co_return;
    const QPointer<SettingsScreen> self(this);
    models::FollowUpSettings::Values values;
    values.dayPresets = _followUpValues(m_dayPresetsText);
    values.enabled = m_followUp.enabled;
    values.monthPresets = _followUpValues(m_monthPresetsText);
    values.remindBeforeDays = m_followUp.remindBeforeDays;
    // This one object is both written and shown afterwards, so the page cannot differ from what
    // was sent.
    const models::FollowUpSettings settings = models::FollowUpSettings::fromValues(values);
    const services::QueueService queue(m_database);
    const std::function<QCoro::Task<void>()> write = [queue, settings] { return queue.setFollowUpSettings(settings); };
    const QString button = QStringLiteral("settings-save-follow-up");
    const QString log = QStringLiteral("[settings] follow-up settings write failed: ");
    const bool saved = co_await runSave(&m_savingFollowUp, button, log, write);
    // After a failed save the fields keep what was typed, so the person can correct it or try
    // again.
    if (!self || !saved)
        co_return;
    // What was stored, as it was stored: "14 7 3 7 400" comes back as "3, 7, 14".
    m_followUp = settings;
    QStringList days, months;
    for (int d : settings.dayPresets)
        days << QString::number(d);
    for (int m : settings.monthPresets)
        months << QString::number(m);
    m_dayPresetsText = days.join(QStringLiteral(", "));
    m_monthPresetsText = months.join(QStringLiteral(", "));
    // The boxes are updated in place, without a rebuild. setText sends textChanged, whose handler
    // stores the same text in the member again, so nothing changes twice.
    if (auto* f = findChild<QLineEdit*>(QStringLiteral("settings-follow-up-days")))
        f->setText(m_dayPresetsText);
    if (auto* f = findChild<QLineEdit*>(QStringLiteral("settings-follow-up-months")))
        f->setText(m_monthPresetsText);
    // Called last, when m_followUp, both texts and both fields already hold the stored lists.
    markSaved(SavedGroup::followUp);
}

// ---- waiting-room display ----------------------------------------------------------------------------------

QList<QWidget*> SettingsScreen::buildDisplay()
{
    // Two ways of saving meet in this group: the display switch writes as soon as it is toggled,
    // while the name mode and the messages stay in members until Save.
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::display);
    const bool loaded = m_displayLoaded;
    // Disabled while its own write is running, also when the row is rebuilt during that time.
    rows << switchRow(QStringLiteral("queue-display-enabled"), QStringLiteral("monitor"), s.showQueueDisplay(),
                      s.showQueueDisplayHint(), m_displayShown, loaded && !m_updatingDisplayShown,
                      [this](bool on) { _setQueueDisplayEnabled(on); });

    auto* names = new QWidget;
    auto* namesColumn = new QVBoxLayout(names);
    namesColumn->setContentsMargins(0, 0, 0, 0);
    namesColumn->addWidget(rowLabel(QStringLiteral("badge"), s.patientNameOnDisplay()));
    namesColumn->addWidget(hintLabel(s.patientNameOnDisplayHint()));
    auto* chips = new QHBoxLayout;
    auto* preview = new QLabel(names);
    preview->setObjectName(QStringLiteral("settings-display-preview"));
    preview->setStyleSheet(QStringLiteral("background: #1E293B; color: white; border-radius: 6px; padding: 10px; "
                                          "font-size: 15pt; font-weight: 600;"));
    // Shows how a patient would appear under the chosen mode, using the name rule of
    // DisplaySettings itself. When that rule gives no name, the line reads "#12  ·  ", then the
    // word for position, then ": P-1042". It runs once for the first view and again on each click
    // of a mode.
    const auto refreshPreview = [this, preview] {
        // A sample patient, named in the language's own script so that the preview looks like the real board.
        const QString sample = m_locale.strings().displaySampleName();
        const QString sampleFileNumber = QStringLiteral("P-1042");
        models::DisplaySettings settings;
        settings.nameMode = m_nameMode;
        const std::optional<QString> name = settings.nameFor(sample);
        preview->setText(QStringLiteral("#12  ·  ")
            + (name ? *name : m_locale.strings().position() + QStringLiteral(": ") + sampleFileNumber));
    };
    // The first of each pair is the value stored in m_nameMode and the ending of the button's
    // object name; the second is the label the person reads. _saveDisplay knows the same three
    // values.
    const QList<std::pair<QString, QString>> modes{{QStringLiteral("none"), s.nameModeNone()},
                                                   {QStringLiteral("short"), s.nameModeShort()},
                                                   {QStringLiteral("full"), s.nameModeFull()}};
    QList<QPushButton*> modeButtons;
    for (const auto& [mode, label] : modes) {
        auto* chip = new QPushButton(label, names);
        chip->setObjectName(QStringLiteral("settings-name-mode-") + mode);
        chip->setProperty("variant", QStringLiteral("outlined")); // the chosen mode is the filled one
        chip->setCheckable(true);
        // Qt makes auto-exclusive buttons exclusive among those with the same parent. All three
        // have names as their parent, so checking one unchecks the others.
        chip->setAutoExclusive(true);
        chip->setChecked(m_nameMode == mode);
        chip->setEnabled(loaded);
        connect(chip, &QPushButton::clicked, this, [this, mode = mode, refreshPreview] {
            m_nameMode = mode;
            refreshPreview();
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    namesColumn->addLayout(chips);
    refreshPreview();
    namesColumn->addWidget(preview);
    rows << names;

    auto* messages = new QWidget;
    auto* messagesColumn = new QVBoxLayout(messages);
    messagesColumn->setContentsMargins(0, 0, 0, 0);
    messagesColumn->addWidget(rowLabel(QStringLiteral("tv"), s.displayMessages()));
    messagesColumn->addWidget(hintLabel(s.displayMessagesHint()));
    for (const DisplayRow& row : m_displayRows) {
        // The callbacks below find their row by this id. A position or a reference would go wrong
        // once a row is added or removed, because the list shifts or moves in memory.
        const int id = row.id;
        auto* box = new QFrame(messages);
        box->setObjectName(QStringLiteral("display-message-") + QString::number(id));
        auto* boxColumn = new QVBoxLayout(box);
        auto* titleLine = new QHBoxLayout;
        QLineEdit* title = scg::field(QStringLiteral("display-message-title"), s.recordTitle(), row.title,
                                      [this, id](const QString& t) {
                                          // Walks the list to find the row with this id; if the
                                          // row has been removed, no entry matches and the text
                                          // goes nowhere.
                                          for (DisplayRow& r : m_displayRows)
                                              if (r.id == id)
                                                  r.title = t;
                                      });
        title->setParent(box);
        titleLine->addWidget(title, 1);
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("display-message-delete"));
        remove->setIcon(widgets::IconProvider::icon(QStringLiteral("delete"), AppColors::errorInk, 20));
        remove->setToolTip(s.delete_());
        connect(remove, &QToolButton::clicked, this, [this, id] {
            if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                focused->clearFocus();
            // Removal waits until after the click has been handled, because rebuild() replaces the
            // rows and this button belongs to one of them.
            afterFrame([this, id] {
                // Returns right after the removal, since the loop must not go on over a list that
                // has just changed. A second request for the same id finds nothing and does no
                // harm.
                for (int i = 0; i < m_displayRows.size(); ++i) {
                    if (m_displayRows.at(i).id == id) {
                        m_displayRows.removeAt(i);
                        rebuild();
                        return;
                    }
                }
            });
        });
        titleLine->addWidget(remove);
        boxColumn->addLayout(titleLine);
        auto* body = new QTextEdit(box);
        body->setObjectName(QStringLiteral("display-message-body"));
        body->setPlaceholderText(s.messageText());
        // Only plain text is stored, so pasted formatting is not accepted in the first place.
        body->setAcceptRichText(false);
        body->setPlainText(row.body);
        // Tall enough for two lines in the box's own font, plus 16 pixels for frame and margins;
        // longer messages scroll.
        body->setFixedHeight(body->fontMetrics().lineSpacing() * 2 + 16);
        // Connected after the text is filled in, so building the row does not count as typing.
        connect(body, &QTextEdit::textChanged, this, [this, id, body] {
            for (DisplayRow& r : m_displayRows)
                if (r.id == id)
                    r.body = body->toPlainText();
        });
        boxColumn->addWidget(body);
        box->setEnabled(loaded);
        messagesColumn->addWidget(box);
    }
    auto* actions = new QHBoxLayout;
    auto* add = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18), s.addMessage(),
                                messages);
    add->setObjectName(QStringLiteral("settings-add-display-message"));
    add->setEnabled(loaded);
    connect(add, &QPushButton::clicked, this, [this] {
        // Takes the next number and moves the counter on, so a removed row's id is not handed to a
        // new one. The new row is blank, and if it stays blank _saveDisplay leaves it out.
        m_displayRows.append({m_nextDisplayRow++, QString(), QString()});
        // Texts typed into the other rows survive this, since each change was already copied to
        // m_displayRows.
        rebuild();
    });
    actions->addWidget(add);
    actions->addStretch(1);
    auto* save = new widgets::BusyButton(s.save(), messages);
    save->setObjectName(QStringLiteral("settings-save-display"));
    save->setEnabled(loaded);
    save->setBusy(m_savingDisplay);
    connect(save, &QPushButton::clicked, this, [this] { _saveDisplay(); });
    actions->addWidget(save);
    messagesColumn->addLayout(actions);
    rows << messages;
    return rows;
}

// Shows the new state at once and goes back if the write fails, as _setSwitch does. Here the
// switch is also locked until the write has ended, so two writes cannot overtake each other.
QCoro::Task<void> SettingsScreen::_setQueueDisplayEnabled(bool value)
{
    if (!m_displayLoaded || m_updatingDisplayShown)
        co_return;
    const QPointer<SettingsScreen> self(this);
    const bool old = m_displayShown;
    m_displayShown = value;
    m_updatingDisplayShown = true;
    // The visible switch is changed directly, without a rebuild, so the rest of the group stays as
    // it is while the write runs.
    if (auto* toggle = findChild<QCheckBox*>(QStringLiteral("queue-display-enabled")))
        toggle->setEnabled(false);
    const services::DisplayService display(m_database);
    std::exception_ptr failure;
    try {
        co_await display.setEnabled(value);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] queue display visibility write failed: ") + scg::errorText(e);
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_updatingDisplayShown = false;
    if (failure) {
        // Puts the member back first; the block below then sets the visible switch from it, the
        // same way for success and failure.
        m_displayShown = old;
        showFailure(failure);
    }
    if (auto* toggle = findChild<QCheckBox*>(QStringLiteral("queue-display-enabled"))) {
        // Without the blocker, setting the check mark would look like another toggle and could
        // start a new write.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(m_displayShown);
        toggle->setEnabled(true);
    }
}

// Saves the whole display group at once: the switch, the name mode and the messages in the order
// they are listed.
QCoro::Task<void> SettingsScreen::_saveDisplay()
{
    if (!m_displayLoaded || m_savingDisplay)
        co_return;
    models::DisplaySettings settings;
    // The settings object is saved as a whole, so the switch's present value has to go with it
    // even though the switch also writes on its own.
    settings.enabled = m_displayShown;
    // Only the three known modes are ever stored. "none" and "full" pass through, and everything
    // else, an empty value included, becomes "short".
    settings.nameMode = m_nameMode == QLatin1String("none") || m_nameMode == QLatin1String("full") ? m_nameMode
                                                                                                 : QStringLiteral("short");
    for (const DisplayRow& row : m_displayRows) {
        models::DisplayMessage message{row.title.trimmed(), row.body.trimmed()};
        // Drops a row only when title and body are both blank after trimming. A title "Holiday"
        // with an empty body is kept, while a title of two spaces with no body is not.
        if (!message.title.isEmpty() || !message.body.isEmpty())
            settings.messages.append(message);
    }
    const services::DisplayService display(m_database);
    const std::function<QCoro::Task<void>()> write = [display, settings] { return display.save(settings); };
    const QString button = QStringLiteral("settings-save-display");
    const QString log = QStringLiteral("[settings_screen] error: ");
    // A snapshot from before the wait, as in _savePricing: rows edited during the write must still
    // count as unsaved.
    const cloud::Value written = shownValues(SavedGroup::display);
    const QPointer<SettingsScreen> self(this);
    if (co_await runSave(&m_savingDisplay, button, log, write) && self)
        m_saved.insert(SavedGroup::display, written);
}

} // namespace screens
