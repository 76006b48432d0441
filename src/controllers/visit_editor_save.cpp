// Saving a visit. The journal entry is written before any network step, so a crash, a closed window or a
// lost connection leaves a file the next start finishes; the visit, its vital signs and items, the queue
// completion, the fee and the follow-up are written by the journal's own finish (the replay's path), so a
// save cut short at any step is finished the same way it would have been.

#include "controllers/visit_editor_controller.h"

#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "models/lab_test.h"
#include "models/queue_entry.h"
#include "models/record_mapping.h"
#include "services/appointments/booking_service.h"
#include "services/failure_text.h"
#include "services/lab/lab_test_service.h"
#include "services/queue/queue_service.h"
#include "services/signed_in_staff.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/pending_visit_save.h"
#include "services/visits/visit_already_exists_today.h"
#include "services/visits/visit_items_changed.h"
#include "services/visits/visit_service.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <qcorotimer.h>

namespace controllers {

QString VisitEditorController::englishItemWord(models::VisitItemType type)
{
    switch (type) {
    case models::VisitItemType::note:
        return QStringLiteral("Note");
    case models::VisitItemType::medicine:
        return QStringLiteral("Medicine");
    case models::VisitItemType::test:
        return QStringLiteral("Test");
    case models::VisitItemType::sonar:
        return QStringLiteral("Sonar");
    case models::VisitItemType::xray:
        return QStringLiteral("X-ray");
    case models::VisitItemType::other:
        return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

void VisitEditorController::_setSaving(bool flag)
{
    saving = flag;
    emit changed();
    if (!flag && disposeRequested)
        _disposeNow();
}

models::VisitItem VisitEditorController::_itemFor(const VisitBlock* block, int order, const QDateTime& at) const
{
    const models::PaperType& paper = block->paper;
    models::VisitItem item;
    item.type = paper.itemType;
    item.title = paper.custom && !paper.name.isEmpty() ? paper.name : englishItemWord(paper.itemType);
    if (!block->text().trimmed().isEmpty())
        item.textContent = block->text();
    item.drawingImageUrl = block->savedDrawingUrl;
    item.drawingPoints = block->drawingPoints;
    item.createdAt = at;
    item.order = order;
    if (paper.itemType == models::VisitItemType::xray && Vertical::isDental())
        item.imagingKind = block->imagingKind;
    // Notes are named too (the summary and the plain note): a paper-less note reopens on the summary, the rule
    // for visits saved before papers were kept, so a note written alone would come back as the summary.
    if (paper.custom || paper.content == models::PaperContent::handwriting
        || paper.itemType == models::VisitItemType::note)
        item.paperId = paper.id;
    if (paper.custom)
        item.paperName = paper.name;
    item.fontSize = block->fontSize;
    item.lineHeight = block->lineHeight;
    if (block->align)
        item.align = services::noteAlignName(*block->align);
    const auto [formId, formValues] = block->formToStore();
    item.formId = formId;
    item.formValues = formValues;
    return item;
}

std::optional<models::VitalSigns> VisitEditorController::_vitalsToStore() const
{
    if (visitId && !vitalsBlock())
        return std::nullopt;
    if (vitals && !vitals->isEmpty())
        return vitals;
    return std::nullopt;
}

QString VisitEditorController::_followUpTitle(const l10n::AppStrings& strings) const
{
    return strings.followUp() + QStringLiteral(" — ") + patientName;
}

services::PendingVisitSave VisitEditorController::_journalEntry(const QList<models::VisitItem>& items,
    bool completeSession, const l10n::AppStrings& strings, const QDateTime& at) const
{
    services::PendingVisitSave entry;
    entry.key = services::PendingSaveService::keyFor(patientId, visitId);
    // The editor's own clinic and account, not whatever the journal's connection is when it records.
    const cloud::Database db = _db();
    entry.projectId = db.projectId();
    entry.patientId = patientId;
    entry.doctorId = doctorId;
    entry.doctorName = doctorName;
    // The fee is taken by whoever is signed in in this window, whose role also finishes the save's follow-up
    // when the journal replays it (the account is known before its record has loaded).
    if (currentUser) {
        entry.collectorId = currentUser->id;
        entry.collectorName = currentUser->displayName;
    } else {
        const cloud::UserDirectory directory = services::SignedInStaff::directoryFor(db);
        if (const std::optional<cloud::User> account = directory.core() ? directory.currentUser() : std::nullopt)
            entry.collectorId = account->uid;
    }
    entry.visitId = visitId;
    entry.queueEntryId = queueEntryId;
    entry.completeSession = completeSession && queueEntryId.has_value();
    entry.recordFee = queueEntryId.has_value();
    const std::optional<models::VitalSigns> stored = _vitalsToStore();
    if (stored)
        entry.vitals = stored->toMap();
    entry.clearVitals = visitId && !stored && savedVitals;
    entry.items = items;
    if (const std::optional<QString> day = _followUpDay(); day && !followUpBooked) {
        const std::optional<QString> phone = patient ? std::optional(patient->phone) : std::nullopt;
        entry.followUp = services::PendingFollowUp { *day, _followUpTitle(strings), patientName, phone };
    }
    entry.startedAt = at;
    // A session close or follow-up that an earlier save of this visit left unfinished stays owed.
    return _journal().withOwedSteps(std::move(entry));
}

bool VisitEditorController::journalNow(const l10n::AppStrings& strings)
{
    const bool nothingToSave = !hasAnythingToSave();
    if (nothingToSave && (!followUpDate || followUpBooked))
        return true;
    const QDateTime at = utils::Clock::now();
    QList<models::VisitItem> items;
    if (!nothingToSave) {
        for (VisitBlock* block : _blocksToSave()) {
            if (block->canvas)
                block->drawingPoints = block->canvas->exportPoints();
            items << _itemFor(block, int(items.size()), at);
        }
    }
    services::PendingVisitSave entry = _journalEntry(items, false, strings, at);
    // A board journalled while the visit was still to be created stands under that key; the visit made since,
    // this board (all of that one and more) goes under the visit's own key, taking what the other still owes.
    // Left, the other would stay behind every later save, which clears the visit's key alone.
    std::optional<JournalMark> superseded;
    if (m_journalledNow && m_journalledNow->key != entry.key) {
        superseded = m_journalledNow;
        services::keepOwedSteps(entry, services::PendingVisitSave::fromJson(superseded->bytes));
    }
    if (!_journal().record(entry))
        return false;
    if (superseded)
        _journal().clearIfUnchanged(superseded->key, superseded->bytes);
    m_journalledNow = JournalMark { entry.key, entry.toJson() };
    ++m_journalledNowCount;
    return true;
}

QCoro::Task<VisitSaveOutcome> VisitEditorController::save(const l10n::AppStrings& strings, VisitSaveOptions options)
{
    if (saving)
        co_return VisitSaveOutcome::cancelled;
    QPointer<VisitEditorController> self(this);
    try {
        co_return co_await _save(strings, std::move(options));
    } catch (const std::exception&) {
        // Even the failure handling failed: the editor must not stay marked as saving.
        if (self) {
            sessionTreatments.reset();
            if (saving)
                _setSaving(false);
        }
        throw;
    }
}

QCoro::Task<VisitSaveOutcome> VisitEditorController::_save(const l10n::AppStrings& strings, VisitSaveOptions options)
{
    QPointer<VisitEditorController> self(this);
    sessionTreatments.reset();
    const bool nothingToSave = !hasAnythingToSave();
    const bool completing = options.completeSession && queueEntryId.has_value();

    if (nothingToSave && !completing) {
        if (!followUpDate || followUpBooked)
            co_return VisitSaveOutcome::nothingToSave;
        _setSaving(true);
        co_await _bookFollowUp(strings);
        if (!self)
            co_return VisitSaveOutcome::failed;
        _setSaving(false);
        if (!followUpBooked)
            co_return VisitSaveOutcome::failed;
        _markClean();
        emit changed();
        co_return VisitSaveOutcome::saved;
    }

    bool completionFailed = false;
    if (options.completeSession && ClinicFeatures::hasProcedures() && options.askFinishProcedures) {
        const bool goOn = co_await _confirmSessionProcedures(options, strings);
        if (!self)
            co_return VisitSaveOutcome::cancelled;
        if (!goOn)
            co_return VisitSaveOutcome::cancelled;
        completionFailed = m_completionFailed;
    }
    std::optional<SessionOutcome> outcome;
    if (options.completeSession && ClinicFeatures::hasProcedures() && options.askEndOfSession) {
        outcome = co_await _askEndOfSession(options, strings);
        if (!self)
            co_return VisitSaveOutcome::cancelled;
        if (!outcome)
            co_return VisitSaveOutcome::cancelled;
    }
    // The signed-in doctor's name goes with the visit, its fee and its follow-up: read now when the opening has
    // not read it yet (a failed read leaves it unknown, and the journal keeps the doctor's id).
    co_await _currentDoctorName();
    if (!self)
        co_return VisitSaveOutcome::cancelled;
    // The questions are modal; another save may have started from elsewhere meanwhile.
    if (saving)
        co_return VisitSaveOutcome::cancelled;
    _setSaving(true);

    const QDateTime at = utils::Clock::now();
    const quint64 editsAtStart = m_edits;
    const std::optional<JournalMark> journalledBefore = m_journalledNow;
    const quint64 journalledNowAtStart = m_journalledNowCount;
    // The board journalled by journalNow since this save started is newer than this save's entry.
    const auto journalStillOurs = [this, journalledNowAtStart] { return m_journalledNowCount == journalledNowAtStart; };
    // The blocks and their items as they are now; later typing belongs to the next save.
    QList<QPointer<VisitBlock>> saved;
    QList<models::VisitItem> items;
    QList<int> needsImage; // positions in saved whose drawing must be exported and uploaded
    for (VisitBlock* block : _blocksToSave()) {
        if (block->canvas) {
            block->drawingPoints = block->canvas->exportPoints();
        }
        const bool exportable = !block->drawingPoints.isEmpty() && (block->drawingChanged || !block->savedDrawingUrl)
            && block->canvas.has_value();
        if (exportable)
            needsImage << int(saved.size());
        saved << QPointer<VisitBlock>(block);
        items << _itemFor(block, int(items.size()), at);
    }
    if (nothingToSave)
        items.clear();

    services::PendingSaveService& journal = _journal();
    services::PendingVisitSave entry = _journalEntry(items, options.completeSession, strings, at);
    QString entryKey = entry.key;
    const bool journalled = journal.record(entry);
    // The pictures are taken now, while the canvases are mounted: a tab that closes once its writing has started
    // takes its canvases with it, and its drawings would be stored without their pictures.
    QHash<int, QByteArray> pictures;
    for (int position : needsImage) {
        VisitBlock* block = saved.at(position);
        if (!block || !block->canvas)
            continue;
        try {
            if (const std::optional<QByteArray> png = block->canvas->exportImage())
                pictures.insert(position, *png);
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] item handwriting export failed: ")
                    + services::failureText(std::current_exception());
        }
    }

    const auto fail = [this, &self](const QString& why) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] ERROR saving visit: ") + why;
        if (self) {
            sessionTreatments.reset();
            _setSaving(false);
        }
        return VisitSaveOutcome::failed;
    };
    const auto duplicate = [this, &self, &journal, &entryKey](const QString& existingId) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] visit already exists today: ") + existingId;
        journal.clear(entryKey);
        if (self) {
            sessionTreatments.reset();
            _setSaving(false);
        }
        return VisitSaveOutcome::duplicate;
    };

    // The server is out of reach: the journal holds the save and finishes it when the server is back
    // (PendingSaveService), session close included. The session ends here as it would online, the end kept
    // to be sent with the rest.
    const auto keptOffline
        = [this, &self, &outcome, journalled, editsAtStart, completing]() -> QCoro::Task<VisitSaveOutcome> {
        qDebug().noquote() << QStringLiteral("[VisitEditor] server out of reach: the save is kept by the journal");
        if (completing) {
            try {
                const services::QueueService queue(_db());
                const QString entry = *queueEntryId;
                const QString completed = models::QueueStatus::completed;
                co_await queue.updateStatus(entry, completed);
            } catch (const std::exception&) {
                // The journal's own close step does it when the server is back.
                qDebug().noquote() << QStringLiteral("[VisitEditor] session end not kept: ")
                        + services::failureText(std::current_exception());
            }
        }
        if (!self)
            co_return VisitSaveOutcome::keptOffline;
        // Money moves only with the server (a transaction that re-reads the account): the journal does not
        // carry the session's payment, and the doctor is told to take it again.
        m_paymentNotKept = outcome && ((outcome->collect && outcome->amount > 0) || outcome->writeOff);
        const bool ordersPending = std::any_of(
            labOrders.cbegin(), labOrders.cend(), [](const VisitLabOrder& order) { return !order.placed; });
        if (journalled && m_edits == editsAtStart && !ordersPending)
            _markClean();
        sessionTreatments.reset();
        _setSaving(false);
        co_return VisitSaveOutcome::keptOffline;
    };

    // The visit of the day: the editor's writing never goes over a visit it did not open.
    bool lookUpKept = false;
    if (!visitId) {
        std::optional<models::Visit> today;
        try {
            const services::VisitService visits = _visits();
            const QString id = patientId;
            today = co_await visits.getVisitForDay(id, at);
            if (today && !nothingToSave) {
                // This editor's own writing already stored (an attempt whose answer was lost, or its journal
                // entry finished by a replay) is its visit, not another one's.
                const QList<models::VisitItem> stored = co_await visits.itemsFor(*today);
                if (!self)
                    co_return VisitSaveOutcome::failed;
                if (services::sameVisitItems(stored, items)) {
                    journal.clear(entryKey);
                    visitId = today->id;
                    savedVitals = today->vitalSigns;
                    services::PendingVisitSave next = _journalEntry(items, options.completeSession, strings, at);
                    services::keepOwedSteps(next, entry);
                    entry = next;
                    entryKey = entry.key;
                    journal.record(entry);
                    today.reset();
                }
            } else if (today && nothingToSave) {
                const QList<models::VisitItem> stored = co_await visits.itemsFor(*today);
                if (!self)
                    co_return VisitSaveOutcome::failed;
                if (adoptVisit(*today, stored)) {
                    journal.clear(entryKey);
                    services::PendingVisitSave next = _journalEntry({}, options.completeSession, strings, at);
                    services::keepOwedSteps(next, entry);
                    entry = next;
                    entryKey = entry.key;
                    journal.record(entry);
                    today.reset();
                }
            }
        } catch (const std::exception&) {
            if (journalled && services::isOutOfReach(std::current_exception()))
                lookUpKept = true;
            else
                co_return fail(services::failureText(std::current_exception()));
        }
        if (lookUpKept)
            co_return co_await keptOffline();
        if (!self)
            co_return VisitSaveOutcome::failed;
        if (today)
            co_return duplicate(today->id);
    }
    // Only a save that is on disk may let its tab go; one that is not stays in the foreground. The writes below
    // wait a frame's time, so a tab switch waiting on the journal is shown and painted in turns of its own before
    // them (on the embedded store they would run here at once, and the switch would wait for them; run at the
    // loop's next turn, they often shared the switch's).
    if (journalled && options.onWritingStarted) {
        options.onWritingStarted();
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!self)
            co_return VisitSaveOutcome::failed;
    }

    // Drawings: exported and uploaded now, then the entry is written again with their addresses.
    bool uploaded = false;
    for (int position : needsImage) {
        if (!pictures.contains(position))
            continue;
        const QByteArray png = pictures.value(position);
        std::optional<QString> address;
        try {
            const services::VisitService visits = _visits();
            const QString id = patientId;
            const QString base = QString::number(at.toMSecsSinceEpoch()) + QLatin1Char('_') + QString::number(position);
            address = co_await visits.uploadItemDrawing(id, base, png);
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] item handwriting upload failed: ")
                    + services::failureText(std::current_exception());
        }
        if (!self)
            co_return VisitSaveOutcome::failed;
        VisitBlock* block = saved.at(position);
        if (!block)
            continue;
        if (address) {
            block->savedDrawingUrl = address;
            block->drawingChanged = false;
            if (!nothingToSave)
                entry.items[position].drawingImageUrl = address;
            uploaded = true;
        }
    }
    if (uploaded && journalStillOurs())
        journal.record(entry);

    // Another window may have saved this visit since this editor read or last wrote it: what that window added
    // joins this board and this save, and what it changed or deleted replaces or removes the blocks this editor
    // left untouched, so that neither window's writing replaces the other's and nothing comes back twice. The
    // items are written only over the stored ones they were merged with: a save landing in between sends this
    // one back to read and merge again.
    QList<QPointer<VisitBlock>> itemBlocks = nothingToSave ? QList<QPointer<VisitBlock>>() : saved;
    // Before and after the drawings' uploads: a replay of an earlier attempt stores them without addresses.
    const QList<models::VisitItem> ours = items + entry.items;
    const auto progress = std::make_shared<services::PendingSaveProgress>();
    const bool hadVisit = visitId.has_value();
    for (int attempt = 1;; ++attempt) {
        std::optional<services::VisitContent> stored;
        if (visitId && !nothingToSave && m_knownItems)
            stored = co_await _readStoredVisit();
        if (!self)
            co_return VisitSaveOutcome::failed;
        if (stored) {
            const VisitStoredChanges changes = _storedChanges(stored->items, ours);
            // Another window's new order holds unless this editor moved its own blocks.
            const bool takeOrder = _orderChangedElsewhere(stored->items) && !_reorderedHere();
            if (!changes.isEmpty())
                _mergeStoredChanges(changes, entry, itemBlocks);
            const bool moved = takeOrder && _takeStoredOrder(stored->items);
            if (moved)
                _followBoardOrder(entry, itemBlocks);
            const bool vitalsTaken = _takeStoredVitals(stored->vitals);
            if (vitalsTaken) {
                const std::optional<models::VitalSigns> toStore = _vitalsToStore();
                entry.vitals = toStore ? std::optional(toStore->toMap()) : std::nullopt;
                entry.clearVitals = !toStore && savedVitals;
            }
            // The board holds what was stored now: a second read compares with it.
            m_knownItems = stored->items;
            if (!changes.isEmpty() || moved || vitalsTaken) {
                if (journalStillOurs())
                    journal.record(entry);
                // The blocks taken off are gone now; the views rebuild without them.
                emit changed();
            }
        }

        // The journalled steps, exactly as a replay would run them.
        bool changedMeanwhile = false;
        bool finishKept = false;
        try {
            const services::PendingVisitSave done = co_await journal.finish(entry, progress, stored);
            Q_UNUSED(done);
        } catch (const services::VisitItemsChanged&) {
            changedMeanwhile = true;
        } catch (const std::exception&) {
            if (self && progress->visitId && !visitId) {
                // The visit exists now: the next save is a save of it, like the entry the journal keeps.
                visitId = progress->visitId;
                if (progress->created)
                    savedVitals = _vitalsToStore();
            }
            if (journalled && services::isOutOfReach(std::current_exception()))
                finishKept = true;
            else
                co_return fail(services::failureText(std::current_exception()));
        }
        if (finishKept)
            co_return co_await keptOffline();
        if (!self)
            co_return VisitSaveOutcome::failed;
        if (!changedMeanwhile)
            break;
        qDebug().noquote() << QStringLiteral("[VisitEditor] the visit was saved elsewhere meanwhile, merging again");
        // The editor keeps its writing; the next save merges again.
        if (attempt >= kSaveAttempts)
            co_return fail(QStringLiteral("the visit kept changing in another window"));
    }
    if (!self)
        co_return VisitSaveOutcome::failed;
    if (progress->conflictKept) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] visit already exists today: ")
                + progress->visitId.value_or(QString());
        sessionTreatments.reset();
        _setSaving(false);
        co_return VisitSaveOutcome::duplicate;
    }
    if (!hadVisit)
        visitId = progress->visitId;
    // A board journalled while an earlier save ran is in the cloud now, with this save's; under the key of a
    // visit still to be created it would otherwise be replayed against the visit this save wrote.
    if (journalledBefore) {
        journal.clearIfUnchanged(journalledBefore->key, journalledBefore->bytes);
        if (m_journalledNow && m_journalledNow->bytes == journalledBefore->bytes)
            m_journalledNow.reset();
    }
    if (!nothingToSave) {
        m_knownItems = entry.items;
        _followVisit();
        for (qsizetype i = 0; i < itemBlocks.size() && i < entry.items.size(); ++i) {
            VisitBlock* block = itemBlocks.at(i).data();
            if (!block)
                continue;
            block->storedKey = _storedItemKey(entry.items.at(i));
            // A block that came from the store keeps its own item of that moment; this editor's blocks gave
            // exactly what was written.
            if (saved.contains(itemBlocks.at(i)))
                block->keyWhenStored = *block->storedKey;
        }
    }
    const std::optional<models::VitalSigns> stored = _vitalsToStore();
    savedVitals = stored;
    if (entry.followUp)
        followUpBooked = true;
    // A plain save that also finished an earlier, failed session close is still a plain save to its caller.
    const bool sessionCompleted = options.completeSession && entry.completeSession;

    // Lab orders, each once: a failed one stays unplaced and the editor stays unsaved.
    bool ordersPlaced = true;
    if (visitId)
        ordersPlaced = co_await _placeLabOrders(*visitId);
    if (!self)
        co_return VisitSaveOutcome::failed;

    std::optional<models::Visit> readBack;
    if (visitId) {
        try {
            const services::VisitService visits = _visits();
            const QString id = patientId;
            const QString visit = *visitId;
            readBack = co_await visits.getVisit(id, visit);
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] reading the saved visit failed: ")
                    + services::failureText(std::current_exception());
        }
        if (!self)
            co_return VisitSaveOutcome::failed;
    }

    bool stampFailed = false;
    if (visitId && !sessionTreatmentIds.isEmpty())
        stampFailed = !co_await _stampSessionVisit(*visitId);
    if (!self)
        co_return VisitSaveOutcome::failed;
    bool collectionFailed = false;
    if (outcome) {
        const std::optional<QString> settledVisit = readBack ? std::optional(readBack->id) : visitId;
        collectionFailed = !co_await _settleSession(*outcome, settledVisit);
        if (!self)
            co_return VisitSaveOutcome::failed;
    }
    bool printFailed = false;
    if (options.printAfter && readBack) {
        printFailed = !co_await _printVisit(*readBack, strings);
        if (!self)
            co_return VisitSaveOutcome::failed;
    }
    co_await _learnWhatWasWritten(saved);
    if (!self)
        co_return VisitSaveOutcome::failed;

    if (options.notify) {
        if (completionFailed)
            options.notify(strings.visitSavedCompletionFailed(), true);
        if (collectionFailed)
            options.notify(strings.visitSavedCollectionFailed(), true);
        if (printFailed)
            options.notify(strings.visitSavedPrintFailed(), true);
        if (stampFailed)
            options.notify(strings.visitSavedStampFailed(), true);
    }
    // Writing done while the save ran is not in it, and neither is an order that could not be placed nor a
    // procedure left unlinked: the editor stays unsaved so that the next save does them.
    if (m_edits == editsAtStart && ordersPlaced && !stampFailed)
        _markClean();
    sessionTreatments.reset();
    _setSaving(false);
    if (!ordersPlaced)
        co_return VisitSaveOutcome::failed;
    co_return sessionCompleted ? VisitSaveOutcome::sessionCompleted : VisitSaveOutcome::saved;
}

void VisitEditorController::_mergeStoredChanges(
    const VisitStoredChanges& changes, services::PendingVisitSave& entry, QList<QPointer<VisitBlock>>& itemBlocks)
{
    QHash<const VisitBlock*, VisitBlock*> replacedBy;
    QList<VisitBlock*> appended;
    const std::vector<std::unique_ptr<VisitBlock>> taken = _applyStoredChanges(changes, replacedBy, appended);
    QList<models::VisitItem> merged;
    QList<QPointer<VisitBlock>> mergedBlocks;
    QSet<const VisitBlock*> written;
    for (qsizetype i = 0; i < entry.items.size(); ++i) {
        const VisitBlock* block = itemBlocks.value(i).data();
        if (!block || !replacedBy.contains(block)) {
            merged << entry.items.at(i);
            mergedBlocks << itemBlocks.value(i);
            continue;
        }
        VisitBlock* replacement = replacedBy.value(block);
        if (!replacement)
            continue;
        for (const auto& [goneBlock, item] : changes.replaced) {
            if (goneBlock == block && item)
                merged << *item;
        }
        mergedBlocks << QPointer<VisitBlock>(replacement);
        written << block;
    }
    // Empty papers this save did not write, taken by the other window's items in their place.
    for (const auto& [goneBlock, item] : changes.replaced) {
        if (item && !written.contains(goneBlock)) {
            merged << *item;
            mergedBlocks << QPointer<VisitBlock>(replacedBy.value(goneBlock));
        }
    }
    for (qsizetype i = 0; i < changes.added.size(); ++i) {
        merged << changes.added.at(i);
        mergedBlocks << QPointer<VisitBlock>(appended.value(i));
    }
    for (qsizetype i = 0; i < merged.size(); ++i)
        merged[i].order = i;
    entry.items = merged;
    itemBlocks = mergedBlocks;
}

void VisitEditorController::_followBoardOrder(
    services::PendingVisitSave& entry, QList<QPointer<VisitBlock>>& itemBlocks)
{
    QList<std::pair<size_t, qsizetype>> places; // place on the board (items without a block last), place in the save
    for (qsizetype i = 0; i < entry.items.size(); ++i) {
        const VisitBlock* block = itemBlocks.value(i).data();
        const auto found = std::find_if(
            m_blocks.cbegin(), m_blocks.cend(), [block](const auto& b) { return block && b.get() == block; });
        places.append({ size_t(found - m_blocks.cbegin()), i });
    }
    std::stable_sort(places.begin(), places.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<models::VisitItem> items;
    QList<QPointer<VisitBlock>> blocks;
    for (const auto& [place, i] : std::as_const(places)) {
        items << entry.items.at(i);
        blocks << itemBlocks.value(i);
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].order = i;
    entry.items = items;
    itemBlocks = blocks;
}

QCoro::Task<bool> VisitEditorController::_bookFollowUp(const l10n::AppStrings& strings)
{
    const std::optional<QString> day = _followUpDay();
    if (!day || followUpBooked)
        co_return followUpBooked;
    QPointer<VisitEditorController> self(this);
    try {
        const services::BookingService bookings(_db());
        services::BookingService::FollowUp followUp { *day, doctorId, patientId, patientName,
            patient ? patient->phone : QString(), _followUpTitle(strings) };
        co_await bookings.bookFollowUp(std::move(followUp));
        if (self)
            followUpBooked = true;
        co_return true;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] follow-up booking failed: ")
                + services::failureText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<void> VisitEditorController::_learnWhatWasWritten(QList<QPointer<VisitBlock>> blocks)
{
    services::DictionaryService& dictionary = _dictionary();
    // One change for the whole visit: the dictionary file is written once per save, not once per paper.
    QList<std::pair<QString, QString>> texts;
    for (const QPointer<VisitBlock>& block : blocks) {
        if (!block || block->carriesClinicForm())
            continue;
        const QString text = block->text().trimmed();
        if (!text.isEmpty())
            texts.append({block->paper.id, text});
    }
    if (texts.isEmpty())
        co_return;
    try {
        co_await dictionary.learnAll(std::move(texts));
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] learning failed: ")
                + services::failureText(std::current_exception());
    }
}

QCoro::Task<bool> VisitEditorController::_placeLabOrders(QString visit)
{
    QPointer<VisitEditorController> self(this);
    QList<VisitLabOrder> pending;
    for (const VisitLabOrder& order : labOrders) {
        if (!order.placed)
            pending << order;
    }
    if (pending.isEmpty())
        co_return true;
    cloud::Database db;
    try {
        db = _db();
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] lab order failed: ")
                + services::failureText(std::current_exception());
        co_return false;
    }
    // Started together, awaited together; each service lives until its order is answered.
    std::vector<std::unique_ptr<services::LabTestService>> services;
    std::vector<QCoro::Task<models::LabTest>> running;
    for (const VisitLabOrder& order : pending) {
        models::LabTest test;
        test.patientId = patientId;
        test.visitId = visit;
        test.testName = order.name;
        test.status = models::LabTestStatus::pending;
        test.isAbnormal = false;
        test.orderedAt = utils::Clock::now();
        test.patientName = patientName;
        test.labId = order.labId;
        test.labName = order.labName;
        test.kind = models::LabTestKinds::test;
        test.stage = models::DentalCaseStage::ordered;
        services.push_back(std::make_unique<services::LabTestService>(db));
        running.push_back(services.back()->orderLabTest(std::move(test)));
    }
    bool all = true;
    QList<bool> placed;
    for (QCoro::Task<models::LabTest>& task : running) {
        try {
            co_await std::move(task);
            placed << true;
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] lab order failed: ")
                    + services::failureText(std::current_exception());
            placed << false;
            all = false;
        }
    }
    if (!self)
        co_return all;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (!placed.at(i))
            continue;
        for (VisitLabOrder& order : labOrders) {
            if (!order.placed && order.sameOrder(pending.at(i))) {
                order.placed = true;
                break;
            }
        }
    }
    co_return all;
}

} // namespace controllers
