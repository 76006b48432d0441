#pragma once

#include "models/app_user.h"
#include "models/day_off_settings.h"
#include "models/display_settings.h"
#include "models/follow_up_settings.h"
#include "models/vital_signs.h"
#include "platform/cloud/database.h"
#include "platform/cloud/value.h"
#include "services/share/share_service.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
class MessageSettingsProvider;
} // namespace l10n
namespace theme {
class PaletteProvider;
class TextScaleProvider;
} // namespace theme

namespace screens {

class RestoreDialog;
class SettingsGroupCard;

// The device's own choices the general and messaging groups change. The window root owns them; a page made
// outside a window gets its own, loaded from this computer's preferences.
struct SettingsProviders {
    l10n::LocaleProvider* locale = nullptr;
    theme::TextScaleProvider* textScale = nullptr;
    theme::PaletteProvider* palette = nullptr;
    l10n::MessageSettingsProvider* messages = nullptr;

    // The providers of the window that holds the anchor; the language is the one the page is given.
    static SettingsProviders of(QWidget* anchor, const l10n::LocaleProvider& locale);
};

// The settings page: the device's language, text size and palette, and the clinic-wide groups each role may
// change. The clinic's settings are read once when the page opens; a group whose read failed shows the
// failure with a retry and writes nothing until a read succeeds. The lab variant reads no clinic data.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // The three reads of a load, each of which unlocks its own groups.
    enum class Read { config, pricing, display };

    SettingsScreen(bool lab, std::optional<models::AppUser> user, const l10n::LocaleProvider& locale,
                   cloud::Database database, std::function<void()> onFeaturesChanged = {},
                   SettingsProviders providers = {}, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // What a person sees, for tests.
    bool isLoading() const { return m_loading; }
    bool isLoaded(Read read) const;
    int loadsStarted() const { return m_loadGeneration; }
    QStringList groupIds() const;
    SettingsGroupCard* group(const QString& id) const;
    bool isBackupRunning() const { return m_backupRunning; }

    bool _isOwner() const;
    bool _isAdmin() const;
    bool _isFrontDesk() const;
    QString _versionLabel(const l10n::AppStrings& s) const;
    // The short names of the weekly days off, Saturday first, joined by the Arabic comma.
    static QString _daysOffText(const l10n::AppStrings& s, const QSet<int>& weekdays);
    // Every run of digits in the text as a number, in order; a run too long for a number is out of range.
    static QList<int> _followUpValues(const QString& text);

    // Loads everything the page shows; a later load replaces an earlier one that ends after it. quiet: read
    // again after a write made elsewhere, skipped while the person has changes not saved.
    QCoro::Task<void> _load(bool quiet = false);
    // The stored settings changed while the person had changes not saved, which the page kept.
    bool storedChangedWhileEditing() const { return m_storedChangedWhileEditing; }

    // The clinic switches: optimistic, reverted with a message when the write fails.
    QCoro::Task<void> _setSwitch(QString key, bool value);
    QCoro::Task<void> _setQueueDisplayEnabled(bool value);
    QCoro::Task<void> _saveDisplay();
    QCoro::Task<void> _saveFollowUpSettings();
    QCoro::Task<void> _savePricing();
    QCoro::Task<void> _saveVitalSigns();
    QCoro::Task<void> _saveOpeningTime(QTime time);
    QCoro::Task<void> _saveBackup();
    // Opens the restore dialog (one at a time); the clinic's owner only.
    void _openRestore();
    // Where a backup goes: the Downloads folder, else the folder the person picks (none: cancelled).
    std::optional<QString> _backupFolder();
    // After a restore: the page, the window's clinic switches and papers follow what the clinic holds now.
    QCoro::Task<void> _followRestore();
    RestoreDialog* restoreDialog() const;

    // The groups a Save button of their own writes.
    enum class SavedGroup { pricing, followUp, display, vitalSigns };
    // The groups whose values on the page differ from those read or last saved.
    QList<SavedGroup> unsavedGroups() const;
    // Before the page goes: with changes not saved it asks whether to save them, leave them or stay. `leave`
    // runs at once when nothing is unsaved or the changes are left, once every save went through when they are
    // saved (a refused or failed save keeps the page, with its message), and never when the person stays.
    void askBeforeLeaving(std::function<void()> leave);

    // Where backups are saved (the desktop's Downloads folder unless set).
    void setShareService(services::ShareService share) { m_share = std::move(share); }
    // Asks whether a vital sign or condition (its label) leaves the list; a question dialog unless set.
    std::function<bool(const QString& label)> askToRemoveVital;
    // Asks for the opening time; the time picker dialog unless set.
    std::function<std::optional<QTime>(QTime initial)> pickTime;
    // Asks where a backup (a saved one, or the clinic's own before a restore) goes when there is no Downloads
    // folder (the temporary folder lies in the data folder, which a person clears to start afresh); nothing when
    // the person cancels. The system folder picker unless set.
    std::function<std::optional<QString>(QWidget* parent)> pickBackupFolder;

private:
    static constexpr int kSavedNoticeMs = 2000;
    struct DisplayRow {
        int id = 0;
        QString title;
        QString body;
    };

    void rebuild();
    QWidget* buildGroups();
    QWidget* group(QList<QWidget*> children, const QString& icon, const QString& id, const QString& title,
                   bool initiallyExpanded = false);
    QWidget* tile(const QString& icon, std::function<void()> action, const QString& title,
                  const QString& subtitle = QString());
    QWidget* switchRow(const QString& objectName, const QString& icon, const QString& title, const QString& hint,
                       bool value, bool enabled, std::function<void(bool)> changed);
    QWidget* rowLabel(const QString& icon, const QString& text);
    QWidget* notLoadedLine(Read read);
    // A group's first rows: the not-loaded line when what the group shows could not be read.
    QList<QWidget*> firstRows(Read read);
    // One of the clinic's switches (a configuration key): off until the configuration was read, written
    // through _setSwitch.
    QWidget* clinicSwitch(const QString& objectName, const QString& icon, const QString& title, const QString& hint,
                          const QString& key);
    bool* shownSwitch(const QString& key);
    QWidget* hintLabel(const QString& text);

    QList<QWidget*> buildGeneral();
    QList<QWidget*> buildAbout();
    QList<QWidget*> buildMessaging();
    QList<QWidget*> buildDisplay();
    QList<QWidget*> buildFollowUp();
    QList<QWidget*> buildClinic();
    QList<QWidget*> buildPricing();
    QList<QWidget*> buildProcedures();
    QList<QWidget*> buildPermissions();
    QList<QWidget*> buildVitalSigns();
    QList<QWidget*> buildBackup();

    void _showAboutDialog();
    void _selectOpeningTime();
    void _showDoctorTimeDialog();
    void _showDayOffDialog();
    void showFailure(const std::exception_ptr& failure);
    bool confirmVitalRemoval(const QString& label);
    // Marks a group saving (its Save busy) while the write runs; a failure is logged after the prefix and
    // shown. Answers whether it was written; false also when the page went meanwhile.
    QCoro::Task<bool> runSave(bool* saving, QString buttonName, QString logPrefix,
                              std::function<QCoro::Task<void>()> write);
    void afterFrame(std::function<void()> step);
    // A Save button reads "Saved" for a moment after its group was written.
    void showSavedOn(QPushButton* button);
    // What a group shows now, in one value to compare with what was read or saved.
    cloud::Value shownValues(SavedGroup group) const;
    void markSaved(SavedGroup group) { m_saved.insert(group, shownValues(group)); }
    // Everything the page shows of the stored settings, in one value: a re-read that changes none of it keeps
    // the page's fields.
    cloud::Value shownState() const;
    QCoro::Task<void> saveThenLeave(std::function<void()> leave);

    bool m_lab;
    std::optional<models::AppUser> m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    std::function<void()> m_onFeaturesChanged;
    SettingsProviders m_providers;

    QScrollArea* m_scroll;
    QPointer<QWidget> m_page;

    bool m_loading = true;
    bool m_storedChangedWhileEditing = false;
    int m_loadGeneration = 0;
    bool m_configLoaded = false;
    bool m_pricingLoaded = false;
    bool m_displayLoaded = false;
    QString m_version;

    // The clinic switches as shown.
    bool m_proceduresEnabled;
    bool m_quickProcedureEnabled;
    bool m_receptionCollectsOnly;
    bool m_receptionFullAccess;
    bool m_requirePaymentBeforeClose;
    bool m_referralsEnabled;
    bool m_plainPaperPrinting;
    bool m_registrationEnabled = false;

    std::optional<QString> m_openingTime;
    models::DayOffSettings m_dayOff;
    models::FollowUpSettings m_followUp;
    QString m_dayPresetsText;
    QString m_monthPresetsText;
    bool m_savingFollowUp = false;

    QString m_visitPriceText;
    QString m_currencyText;
    QString m_revisitDaysText;
    bool m_revisitFree = false;
    bool m_savingPricing = false;

    bool m_displayShown = true;
    bool m_updatingDisplayShown = false;
    QString m_nameMode = QStringLiteral("full");
    QList<DisplayRow> m_displayRows;
    int m_nextDisplayRow = 0;
    bool m_savingDisplay = false;

    models::VitalSignsSettings m_vitalSigns;
    bool m_savingVitalSigns = false;

    // Each loaded group's values as read or last saved.
    QMap<SavedGroup, cloud::Value> m_saved;

    bool m_backupRunning = false;
    services::ShareService m_share;
    QPointer<QWidget> m_restoreDialog; // the restore dialog while it is open
};

} // namespace screens
