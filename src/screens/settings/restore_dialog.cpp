/*
 * Guides a restore from a backup file through three states of one dialog: choosing a file,
 * previewing it with the ways it can go in, and the result. chooseFile reads the file and the
 * state of the clinic, showPreview fills in the facts, _restore runs the service and showResult
 * sums up. The busy flag, preview, unfinished restore and result are shared by these steps, and
 * updateButtons derives what can be pressed from them, so it has to run after any of them changes.
 * Work is awaited in coroutines that test whether the dialog still exists before they go on.
 */
#include "screens/settings/restore_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "l10n/day_names.h"
#include "platform/cloud/value.h"
#include "services/backup/backup_reader.h"
#include "services/failure_text.h"
#include "widgets/dialog_fit.h"
#include "widgets/focus_in_sight.h"
#include "widgets/reading_direction.h"
#include "widgets/wrapped_choice.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace screens {

namespace restore_dialog_detail {

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Turns the reader's error code into a text for the user. A code not listed here gets the general
// message that the file can't be read, so a new code still shows something.
QString fileRefusal(const QString& code, const l10n::AppStrings& s)
{
    using E = services::BackupFileError;
    if (code == QLatin1String(E::notJson))
        return s.restoreNotJson();
    if (code == QLatin1String(E::notBackup))
        return s.restoreNotBackup();
    if (code == QLatin1String(E::newerFormat))
        return s.restoreNewerFormat();
    if (code == QLatin1String(E::cutShort))
        return s.restoreCutShort();
    if (code == QLatin1String(E::damaged))
        return s.restoreDamaged();
    return s.restoreUnreadable();
}

// What the clinic holds decides the ways a file can go in: a cut restore of this file goes on in the way it was
// started, and a clinic that holds data only takes what it misses.
struct ClinicState {
    // Set when a restore of the file with this digest was cut; its mode is then the one to go on
    // with.
    std::optional<services::UnfinishedRestore> unfinished;
    bool holdsData = false;
};

// The arguments are taken by value, since the coroutine may outlast the caller's variables. An
// exception from either question goes to the caller, which then has no state at all instead of
// half of one.
QCoro::Task<ClinicState> readClinicState(cloud::Database database, QString digest)
{
    const services::RestoreService restore(std::move(database));
    ClinicState state;
    state.unfinished = co_await restore.unfinished(digest);
    state.holdsData = co_await restore.holdsData();
    co_return state;
}

} // namespace restore_dialog_detail

namespace rdd = restore_dialog_detail;

// Builds all the states at once and hides those that don't apply yet. The strings are kept by
// reference and must outlive the dialog.
RestoreDialog::RestoreDialog(cloud::Database database, QString chooserFolder, SafetyFolder safetyFolder,
    const l10n::AppStrings& strings, QWidget* parent)
    : QDialog(parent)
    , m_database(std::move(database))
    , m_chooserFolder(std::move(chooserFolder))
    , m_safetyFolder(std::move(safetyFolder))
    , m_strings(strings)
{
    const l10n::AppStrings& s = m_strings;
    setObjectName(QStringLiteral("restoreDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.restoreFromBackup());
    const QString muted
        = QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb));
    // What lies above the buttons scrolls when a file's preview makes it taller than the window (the largest
    // text on a small screen): Restore and Close stay in sight under it.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("restoreScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With no sideways scrolling, the content has to fit the width, which is why the long texts in
    // it wrap.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);

    m_chooseButton = new QPushButton(s.restoreChooseFile(), body);
    m_chooseButton->setObjectName(QStringLiteral("restoreChoose"));
    connect(m_chooseButton, &QPushButton::clicked, this, &RestoreDialog::openFileChooser);
    column->addWidget(m_chooseButton);
    m_fileLabel = rdd::wrapped(QString(), body);
    m_fileLabel->setObjectName(QStringLiteral("restoreFile"));
    m_fileLabel->setStyleSheet(muted);
    widgets::makeLeftToRightField(m_fileLabel, widgets::LtrField::code);
    m_fileLabel->hide();
    column->addWidget(m_fileLabel);

    m_stageLabel = new QLabel(body);
    m_stageLabel->setObjectName(QStringLiteral("restoreStage"));
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("restoreProgress"));
    // The bar counts in thousandths, whatever is being counted; onProgress converts to this scale.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    column->addWidget(m_stageLabel);
    column->addWidget(m_progress);
    m_stageLabel->hide();
    m_progress->hide();

    m_previewBox = new QWidget(body);
    auto* previewColumn = new QVBoxLayout(m_previewBox);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    auto* facts = new QFormLayout();
    // A value reads left to right in every language; kept at its own width, it stands beside its name rather than
    // at the far side of a right-to-left dialog.
    facts->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_clinicValue = new QLabel(m_previewBox);
    m_clinicValue->setObjectName(QStringLiteral("restoreClinic"));
    widgets::makeLeftToRightField(m_clinicValue, widgets::LtrField::code);
    m_madeValue = new QLabel(m_previewBox);
    m_madeValue->setObjectName(QStringLiteral("restoreMadeAt"));
    widgets::makeLeftToRightField(m_madeValue, widgets::LtrField::date);
    m_recordsValue = new QLabel(m_previewBox);
    m_recordsValue->setObjectName(QStringLiteral("restoreRecords"));
    facts->addRow(s.restoreFromClinic(), m_clinicValue);
    facts->addRow(s.restoreMadeAt(), m_madeValue);
    facts->addRow(s.restoreRecords(), m_recordsValue);
    previewColumn->addLayout(facts);
    m_completeLabel = rdd::wrapped(QString(), m_previewBox);
    m_completeLabel->setObjectName(QStringLiteral("restoreCompleteness"));
    previewColumn->addWidget(m_completeLabel);
    // Created with its two columns, because the header's resize modes below can only be set for
    // columns that exist.
    m_countsModel = new QStandardItemModel(0, 2, this);
    m_countsView = new QTableView(m_previewBox);
    m_countsView->setObjectName(QStringLiteral("restoreCounts"));
    m_countsView->setModel(m_countsModel);
    m_countsView->horizontalHeader()->hide();
    m_countsView->verticalHeader()->hide();
    m_countsView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_countsView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_countsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_countsView->setSelectionMode(QAbstractItemView::NoSelection);
    m_countsView->setMinimumHeight(160);
    previewColumn->addWidget(m_countsView);
    m_resumeLabel = rdd::wrapped(s.restoreResumeNote(), m_previewBox);
    m_resumeLabel->setObjectName(QStringLiteral("restoreResume"));
    m_resumeLabel->hide();
    previewColumn->addWidget(m_resumeLabel);
    column->addWidget(m_previewBox);
    m_previewBox->hide();

    m_modeBox = new QWidget(body);
    auto* modeColumn = new QVBoxLayout(m_modeBox);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    auto* modeTitle = new QLabel(s.restoreModeTitle(), m_modeBox);
    QFont bold = modeTitle->font();
    bold.setBold(true);
    modeTitle->setFont(bold);
    modeColumn->addWidget(modeTitle);
    // The group keeps the two ways exclusive and is what the other methods ask whether one is
    // chosen.
    m_modes = new QButtonGroup(this);
    // The ways are sentences: they wrap beside their marks instead of widening the dialog past a small screen.
    m_intoEmpty = new QRadioButton(m_modeBox);
    m_intoEmpty->setObjectName(QStringLiteral("restoreIntoEmpty"));
    QWidget* intoEmptyRow = widgets::wrappedChoice(m_intoEmpty, s.restoreModeEmpty(), m_modeBox);
    m_addMissing = new QRadioButton(m_modeBox);
    m_addMissing->setObjectName(QStringLiteral("restoreAddMissing"));
    QWidget* addMissingRow = widgets::wrappedChoice(m_addMissing, s.restoreModeAddMissing(), m_modeBox);
    m_modes->addButton(m_intoEmpty);
    m_modes->addButton(m_addMissing);
    m_holdsDataLabel = rdd::wrapped(s.restoreClinicHoldsData(), m_modeBox);
    m_holdsDataLabel->setObjectName(QStringLiteral("restoreHoldsData"));
    m_holdsDataLabel->setStyleSheet(muted);
    m_holdsDataLabel->hide();
    modeColumn->addWidget(intoEmptyRow);
    modeColumn->addWidget(m_holdsDataLabel);
    modeColumn->addWidget(addMissingRow);
    // This signal comes from a click and not from setChecked(), so code that ticks a way itself
    // has to call updateButtons afterwards.
    connect(m_modes, &QButtonGroup::buttonClicked, this, [this] { updateButtons(); });
    column->addWidget(m_modeBox);
    m_modeBox->hide();

    // Outside what scrolls, above the buttons: a refusal is read where the person looks, whatever its length
    // and however far the preview above it reaches.
    m_errorLabel = rdd::wrapped(QString(), this);
    m_errorLabel->setObjectName(QStringLiteral("restoreError"));
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_errorLabel->hide();

    m_resultBox = new QWidget(body);
    auto* resultColumn = new QVBoxLayout(m_resultBox);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    auto* doneTitle = new QLabel(s.restoreDone(), m_resultBox);
    doneTitle->setFont(bold);
    resultColumn->addWidget(doneTitle);
    m_resultText = rdd::wrapped(QString(), m_resultBox);
    m_resultText->setObjectName(QStringLiteral("restoreResult"));
    resultColumn->addWidget(m_resultText);
    m_safetyTitle = rdd::wrapped(s.restoreSafetySavedTo(), m_resultBox);
    m_safetyTitle->setStyleSheet(muted);
    resultColumn->addWidget(m_safetyTitle);
    m_safetyPath = rdd::wrapped(QString(), m_resultBox);
    m_safetyPath->setObjectName(QStringLiteral("restoreSafetyPath"));
    // Lets the path be marked and copied, to find the safety backup later.
    m_safetyPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    widgets::makeLeftToRightField(m_safetyPath, widgets::LtrField::code);
    resultColumn->addWidget(m_safetyPath);
    auto* logins = rdd::wrapped(s.restoreLoginsNote(), m_resultBox);
    logins->setStyleSheet(muted);
    resultColumn->addWidget(logins);
    column->addWidget(m_resultBox);
    m_resultBox->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_restoreButton = buttons->addButton(s.restoreStart(), QDialogButtonBox::AcceptRole);
    m_restoreButton->setObjectName(QStringLiteral("restoreStart"));
    m_closeButton = buttons->addButton(s.close(), QDialogButtonBox::RejectRole);
    m_closeButton->setObjectName(QStringLiteral("restoreClose"));
    // The buttons are connected one by one and not through the box's accepted signal: Restore
    // starts the work and leaves the dialog open for progress and result.
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { _restore(); });
    connect(m_closeButton, &QPushButton::clicked, this, &RestoreDialog::reject);
    // Takes up the spare height, so the parts above keep together at the top when most of them are
    // hidden.
    column->addStretch(1);
    m_scroll->setWidget(body);
    // Has to follow setWidget(), which switches the background fill of its widget on; the dialog's
    // own background shows through without it.
    body->setAutoFillBackground(false);
    widgets::keepFocusInSight(m_scroll);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(m_errorLabel);
    outer->addWidget(buttons);
    setMinimumWidth(460);
    // Nothing is chosen yet, so this leaves Restore disabled from the start.
    updateButtons();
    widgets::fitDialogToContent(this, m_scroll);
}

// The Close button, Escape and the window's own close all arrive here, so this one test holds for
// each of them.
void RestoreDialog::reject()
{
    // Closed while it writes, a restore goes on from where it stopped the next time; while this window is
    // open, it runs to its end.
    if (m_busy)
        return;
    QDialog::reject();
}

void RestoreDialog::openFileChooser()
{
    // While a chooser is open, a second click does nothing.
    if (m_busy || m_chooser)
        return;
    m_chooser = new QFileDialog(this, m_strings.restoreChooseFile(), m_chooserFolder, QStringLiteral("*.json"));
    m_chooser->setFileMode(QFileDialog::ExistingFile);
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { chooseFile(path); });
    // Returns at once; the path arrives later through the signal connected above, and a cancelled
    // chooser changes nothing.
    m_chooser->open();
}

// Brackets each long step. The flag is set before updateButtons runs, as that reads it, and the
// bar starts from 0 so that it doesn't show the end of the step before.
void RestoreDialog::setBusy(bool busy, const QString& stage)
{
    m_busy = busy;
    m_stageLabel->setText(stage);
    m_stageLabel->setVisible(busy);
    m_progress->setVisible(busy);
    if (busy)
        m_progress->setValue(0);
    updateButtons();
}

// Works out the buttons from the current state, so it can be called at any time and in any order.
// With data in the clinic and no cut restore, only adding what is missing can be picked; with a
// cut restore both ways are locked, on the one showPreview has ticked. Once there is a result,
// Restore disappears and Close reads OK.
void RestoreDialog::updateButtons()
{
    m_chooseButton->setEnabled(!m_busy && !m_result);
    m_intoEmpty->setEnabled(!m_busy && !m_holdsData && !m_unfinished);
    m_addMissing->setEnabled(!m_busy && !m_unfinished);
    m_restoreButton->setVisible(!m_result);
    // Needs a preview of the file and a ticked way, so a file that was refused can't be started.
    m_restoreButton->setEnabled(!m_busy && m_preview && !m_result && m_modes->checkedButton() != nullptr);
    m_closeButton->setText(m_result ? m_strings.ok() : m_strings.close());
    m_closeButton->setEnabled(!m_busy);
}

void RestoreDialog::onProgress(services::RestoreStage stage, qint64 done, qint64 total)
{
    const l10n::AppStrings& s = m_strings;
    m_stageLabel->setText(stage == services::RestoreStage::Reading ? s.restoreReading()
            : stage == services::RestoreStage::SafetyBackup        ? s.restoreSafetyBackup()
                                                                   : s.restoreWriting());
    // Multiplied before dividing, as whole numbers would otherwise give 0 until the very end: 250
    // of 2000 is 250000 / 2000 = 125 thousandths. A total of 0 shows an empty bar instead of
    // dividing by it.
    m_progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
}

// The callback is handed to the service and may be called after the dialog is gone, so it holds a
// guarded pointer and then does nothing.
services::RestoreService::Progress RestoreDialog::progressShown()
{
    const QPointer<RestoreDialog> self(this);
    return [self](services::RestoreStage stage, qint64 done, qint64 total) {
        if (self)
            self->onProgress(stage, done, total);
    };
}

// Ends a busy step and tells whether it succeeded. The progress bar is hidden first, so that
// showFailure fits the dialog to what remains visible.
bool RestoreDialog::settle(const std::exception_ptr& failure)
{
    setBusy(false);
    if (failure)
        showFailure(failure);
    return !failure;
}

// Throws the stored exception again to sort it by its type. A refused file gets the text for its
// code, a refused restore the note that the clinic holds data, and anything else the general
// failure message; the details go to the log.
void RestoreDialog::showFailure(const std::exception_ptr& failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const services::BackupFileError& e) {
        qDebug().noquote() << QStringLiteral("[restore] the file was refused: ") + QString::fromUtf8(e.what());
        text = rdd::fileRefusal(e.code(), m_strings);
    } catch (const services::RestoreRefused& e) {
        qDebug().noquote() << QStringLiteral("[restore] refused: ") + QString::fromUtf8(e.what());
        text = m_strings.restoreClinicHoldsData();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[restore] failed: ") + services::failureText(failure);
        text = services::failureMessage(failure, m_strings);
    }
    m_failure = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
    widgets::fitDialogToContent(this, m_scroll);
}

// Starts afresh with each file: the old preview, failure and ticked way are dropped before
// reading, so nothing of an earlier file can be restored by mistake. After a finished restore no
// further file is taken.
QCoro::Task<void> RestoreDialog::chooseFile(QString path)
{
    if (m_busy || m_result)
        co_return;
    const QPointer<RestoreDialog> self(this);
    m_path = path;
    m_preview.reset();
    m_unfinished.reset();
    m_failure.clear();
    m_errorLabel->hide();
    m_previewBox->hide();
    m_modeBox->hide();
    // An exclusive group doesn't let its ticked button be cleared, so exclusivity is lifted while
    // both are reset.
    m_modes->setExclusive(false);
    m_intoEmpty->setChecked(false);
    m_addMissing->setChecked(false);
    m_modes->setExclusive(true);
    m_fileLabel->setText(QFileInfo(path).fileName());
    m_fileLabel->show();
    setBusy(true, m_strings.restoreReading());
    const services::RestoreService::Progress progress = progressShown();
    // Copied out of the dialog before the first await, because the second call is made after it,
    // when the dialog may be gone.
    const cloud::Database database = m_database;
    std::exception_ptr failure;
    std::optional<services::RestorePreview> preview;
    rdd::ClinicState state;
    try {
        // The file comes first, since its digest is what the clinic is asked about. A file that
        // can't be read therefore ends here without a question to the database.
        preview = co_await services::RestoreService::preview(path, progress);
        const QString digest = preview->digest;
        state = co_await rdd::readClinicState(database, digest);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters: settle works on the dialog's members and may run only if the dialog still
    // exists.
    if (!self || !settle(failure))
        co_return;
    // Filled in only when both the file and the clinic were read. After a failure the preview
    // stays empty, which keeps Restore disabled.
    m_preview = preview;
    m_unfinished = state.unfinished;
    m_holdsData = state.holdsData;
    showPreview();
}

// Needs m_preview to be set. It runs after a file was read and again after a failed restore, so
// each part is set anew for both outcomes and not just added to.
void RestoreDialog::showPreview()
{
    const l10n::AppStrings& s = m_strings;
    const services::BackupHead& head = m_preview->head;
    m_clinicValue->setText(head.project);
    m_madeValue->setText(head.exportedAt.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    m_recordsValue->setText(QString::number(m_preview->documents));
    if (head.complete()) {
        m_completeLabel->setText(s.restoreComplete());
        // Clears the warning colour that an incomplete file shown before may have left.
        m_completeLabel->setStyleSheet(QString());
    } else {
        QStringList names;
        for (const auto& skipped : head.skipped)
            names << l10n::AppStringsLabels::backupPartLabel(s, skipped.first);
        m_completeLabel->setText(s.backupIncomplete() + QLatin1Char('\n') + names.join(QStringLiteral(", ")));
        m_completeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::warningInk.name()));
    }
    // Only the rows go; clear() would drop the columns as well, on which the resize modes were
    // set.
    m_countsModel->removeRows(0, m_countsModel->rowCount());
    for (const auto& [name, count] : head.collectionCounts) {
        auto* label = new QStandardItem(l10n::AppStringsLabels::backupPartLabel(s, name));
        auto* number = new QStandardItem(QString::number(count));
        number->setTextAlignment(Qt::AlignCenter);
        m_countsModel->appendRow({ label, number });
    }
    m_resumeLabel->setVisible(m_unfinished.has_value());
    // Explains why the way for an empty clinic is locked. With a cut restore the resume note gives
    // the reason instead, so the two notes don't show together.
    m_holdsDataLabel->setVisible(m_holdsData && !m_unfinished);
    if (m_unfinished) {
        // A cut restore goes on in the way it was started.
        (m_unfinished->mode == services::RestoreMode::IntoEmpty ? m_intoEmpty : m_addMissing)->setChecked(true);
    }
    m_previewBox->show();
    m_modeBox->show();
    updateButtons();
    widgets::fitDialogToContent(this, m_scroll);
}

// Runs the restore in the ticked way. The conditions of the button are tested again here, so a
// call that arrives in another state ends without effect.
QCoro::Task<void> RestoreDialog::_restore()
{
    if (m_busy || !m_preview || m_result || !m_modes->checkedButton())
        co_return;
    const QPointer<RestoreDialog> self(this);
    const services::RestoreMode mode
        = m_addMissing->isChecked() ? services::RestoreMode::AddMissing : services::RestoreMode::IntoEmpty;
    // A cut restore goes on with the backup it already made; a new one needs a folder for it first.
    QString folder;
    // Without a function to ask for the folder, or without an answer from it, the restore is not
    // started and the preview stays as it is. For a cut restore the folder is passed on empty.
    if (!m_unfinished) {
        const std::optional<QString> chosen = m_safetyFolder ? m_safetyFolder() : std::nullopt;
        // Asking for the folder may let other events run, so the dialog and its state are tested
        // once more before anything is written.
        if (!self || !chosen || m_busy || m_result)
            co_return;
        folder = *chosen;
    }
    m_failure.clear();
    m_errorLabel->hide();
    setBusy(true, m_strings.restoreReading());
    const services::RestoreService::Progress progress = progressShown();
    // A local service and a local path, so that the long call does not lean on members of a dialog
    // that may go away.
    const services::RestoreService restore(m_database);
    const QString path = m_path;
    std::exception_ptr failure;
    std::optional<services::RestoreResult> result;
    try {
        result = co_await restore.restore(path, mode, folder, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service has finished its work by now; with the dialog gone there is just nobody left to
    // show it to.
    if (!self)
        co_return;
    if (!settle(failure)) {
        // The ways still open are read again: the failed restore may have been cut halfway.
        const cloud::Database database = m_database;
        const QString digest = m_preview->digest;
        // If this reading fails as well, the values from before are kept and the first failure
        // stays on screen. If it finds the restore cut halfway, showPreview ticks its mode and
        // both ways are locked; pressing Restore again then goes on without asking for a folder.
        try {
            const rdd::ClinicState state = co_await rdd::readClinicState(database, digest);
            if (!self)
                co_return;
            m_unfinished = state.unfinished;
            m_holdsData = state.holdsData;
        } catch (...) {
        }
        // Leaves the error line alone, so the message stands under the refreshed preview.
        if (self)
            showPreview();
        co_return;
    }
    // Set before showResult, which reads it, and from here on updateButtons treats the dialog as
    // finished.
    m_result = result;
    showResult();
    // Comes last, when the result is already on screen and no member is needed any more, so a
    // receiver is free to act on the dialog.
    emit restored();
}

// Replaces the preview by the result and needs m_result to be set. The counts of added and already
// present records are listed even at 0; the other lines appear only if they have something to
// tell.
void RestoreDialog::showResult()
{
    const l10n::AppStrings& s = m_strings;
    m_previewBox->hide();
    m_modeBox->hide();
    QStringList lines { s.restoreAdded() + QStringLiteral(": ") + QString::number(m_result->added),
        s.restoreAlreadyThere() + QStringLiteral(": ") + QString::number(m_result->alreadyThere) };
    if (m_result->itemsLeftOut > 0)
        lines << s.restoreItemsLeftOut() + QStringLiteral(": ") + QString::number(m_result->itemsLeftOut);
    // Builds one line from a title and the readable names of the settings documents, joined with
    // the comma of the language.
    const auto named = [&s](const QString& title, const QStringList& paths) {
        QStringList names;
        for (const QString& path : paths)
            names << l10n::AppStringsLabels::settingsDocumentLabel(s, path);
        return title + QStringLiteral(": ") + names.join(l10n::dateComma(s));
    };
    if (!m_result->settingsReplaced.isEmpty())
        lines << named(s.restoreSettingsReplaced(), m_result->settingsReplaced);
    if (!m_result->settingsDiffering.isEmpty())
        lines << named(s.restoreSettingsDiffer(), m_result->settingsDiffering);
    m_resultText->setText(lines.join(QLatin1Char('\n')));
    // Without a path in the result, title and path are both hidden, so no heading stands above an
    // empty line.
    const bool safety = !m_result->safetyBackupPath.isEmpty();
    m_safetyTitle->setVisible(safety);
    m_safetyPath->setVisible(safety);
    m_safetyPath->setText(m_result->safetyBackupPath);
    m_resultBox->show();
    // With the result set, this takes Restore away, locks the choice of a file and turns Close
    // into OK.
    updateButtons();
    widgets::fitDialogToContent(this, m_scroll);
}

} // namespace screens
