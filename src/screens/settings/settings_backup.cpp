// The backup group of the settings page: one tile that exports the clinic and reports where the file went.

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "screens/settings/backup_report_dialog.h"
#include "screens/settings/restore_dialog.h"
#include "screens/settings/settings_screen.h"
#include "services/backup/backup_service.h"
#include "platform/cloud/cloud_app.h"
#include "services/failure_text.h"
#include "services/visits/paper_service.h"
#include "widgets/message_bar.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>

namespace screens {
namespace {

// Returns nullopt when the person closes the chooser without picking, because Qt then hands back
// an empty path. Callers can tell "no folder" from a real one without testing strings.
std::optional<QString> askBackupFolder(QWidget* parent, const l10n::AppStrings& strings)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, strings.backupChooseFolder(), QDir::homePath());
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace

// The tiles are drawn from m_backupRunning alone, so _saveBackup has to call rebuild() each time
// it changes that flag. While it is set, the save tile shows the running text and has an empty
// click action. Anyone but the owner gets one tile, the owner two.
QList<QWidget*> SettingsScreen::buildBackup()
{
    const l10n::AppStrings& s = m_locale.strings();
    QWidget* row = m_backupRunning ? tile(QStringLiteral("hourglass_top"), {}, s.backupRunning())
                                   : tile(QStringLiteral("save"), [this] { _saveBackup(); }, s.backupData(),
                                          s.backupDataHint());
    row->setObjectName(QStringLiteral("settings-backup"));
    row->setEnabled(!m_backupRunning);
    if (!_isOwner())
        return { row };
    // Restoring writes the staff records, which only the clinic's owner may write.
    QWidget* restore = tile(
        QStringLiteral("settings_backup_restore"), [this] { _openRestore(); }, s.restoreFromBackup(),
        s.restoreFromBackupHint());
    restore->setObjectName(QStringLiteral("settings-restore"));
    // A restore cannot be started from here while a backup is being written.
    restore->setEnabled(!m_backupRunning);
    return { row, restore };
}

RestoreDialog* SettingsScreen::restoreDialog() const
{
    return qobject_cast<RestoreDialog*>(m_restoreDialog.data());
}

void SettingsScreen::_openRestore()
{
    // One restore dialog at a time: a further click while one is held does nothing.
    if (m_restoreDialog)
        return;
    // The dialog keeps the folder callback and calls it only when a restore starts, so the
    // callback holds a guarded pointer. With the page gone it yields nullopt, which the dialog
    // takes as "do not start".
    const QPointer<SettingsScreen> self(this);
    // The clinic's backup before a restore lands where a saved backup does, outside the data folder.
    auto* dialog = new RestoreDialog(m_database, m_share.downloadsFolder().value_or(QDir::homePath()),
        [self]() -> std::optional<QString> { return self ? self->_backupFolder() : std::nullopt; },
        m_locale.strings(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_restoreDialog = dialog;
    connect(dialog, &RestoreDialog::restored, this, [this] { _followRestore(); });
    dialog->open();
}

// Runs after a restore has shown its result. The order matters: _load() comes first, so that the
// menu callback at the end works from the settings just read.
QCoro::Task<void> SettingsScreen::_followRestore()
{
    const QPointer<SettingsScreen> self(this);
    // The switches and settings read again, published to the whole window as at sign-in.
    co_await _load();
    if (!self)
        co_return;
    if (cloud::CloudApp::find())
        services::PaperService::instance().reload();
    // The menu follows the switches (Quick procedure, Procedures) without a new sign-in.
    if (m_onFeaturesChanged)
        m_onFeaturesChanged();
}

// The downloads folder wins and nobody is asked. Without one, pickBackupFolder is used if it is
// set, otherwise the folder dialog. A restore asks for its safety folder here too.
std::optional<QString> SettingsScreen::_backupFolder()
{
    if (std::optional<QString> downloads = m_share.downloadsFolder())
        return downloads;
    return pickBackupFolder ? pickBackupFolder(this) : askBackupFolder(this, m_locale.strings());
}

QCoro::Task<void> SettingsScreen::_saveBackup()
{
    if (m_backupRunning)
        co_return;
    const QPointer<SettingsScreen> self(this);
    const std::optional<QString> folder = _backupFolder();
    // Choosing a folder can keep a dialog open while other events run. The page may have closed or
    // another backup begun meanwhile, so both are tested again.
    if (!folder || !self || m_backupRunning)
        co_return;
    m_backupRunning = true;
    rebuild();
    const services::BackupService backup(m_database);
    std::optional<services::BackupResult> result;
    // There are three outcomes: result is set, unreadable is true, or failure holds the exception.
    // A failed check has its own fixed message, so its exception is not kept.
    bool unreadable = false;
    std::exception_ptr failure;
    try {
        const QString into = *folder;
        result = co_await backup.exportTo(into);
    } catch (const services::BackupCheckFailed& e) {
        qDebug().noquote() << QStringLiteral("[settings] backup failed: ") + QString::fromUtf8(e.what());
        unreadable = true;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings] backup failed: ") + QString::fromUtf8(e.what());
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (result) {
        auto* dialog = new BackupReportDialog(*result, m_locale.strings(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    } else {
        widgets::MessageBar::showError(this, unreadable ? m_locale.strings().backupUnreadable()
                                                        : services::failureMessage(failure, m_locale.strings()));
    }
    // Cleared on success and failure alike, then redrawn, or both tiles would stay disabled.
    m_backupRunning = false;
    rebuild();
}

} // namespace screens
