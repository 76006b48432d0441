// Opening a visit in the editor: stored items become blocks, init reads the context around the visit,
// a board shape is laid over the blocks, and disposal waits for a running save.

#include "controllers/visit_editor_controller.h"

#include "branding/app_vertical.h"
#include "models/pricing_settings.h"
#include "services/auth_service.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/clinic_visit_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "services/visits/pending_save_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QDebug>
#include <algorithm>

namespace controllers {

namespace visit_opening_detail {

// The mark a previous visit's summary line gets before an item that is not a note.
QString summaryMark(models::VisitItemType type)
{
    // Each mark ends in a space, so the caller can put it straight before the line's text. The
    // return after the switch covers a value outside the listed types, which gets no mark, like a
    // note.
    switch (type) {
    case models::VisitItemType::note:
        return {};
    case models::VisitItemType::medicine:
        return QStringLiteral("💊 ");
    case models::VisitItemType::test:
        return QStringLiteral("🧪 ");
    case models::VisitItemType::sonar:
        return QStringLiteral("📡 ");
    case models::VisitItemType::xray:
        return QStringLiteral("🩻 ");
    case models::VisitItemType::other:
        return QStringLiteral("📋 ");
    }
    return {};
}

} // namespace visit_opening_detail

// Delegates the plain fields first, because _adoptExisting reads visitId. Readings handed over
// without a visit id still get a block on the board, but are not recorded in savedVitals, so they
// do not count as stored.
VisitEditorController::VisitEditorController(QString doctor, QString patient, QString name,
    std::optional<QString> queueEntry, std::optional<QString> visit, const QList<models::VisitItem>& storedItems,
    std::optional<models::VitalSigns> storedVitals, QObject* parent)
    : VisitEditorController(
        std::move(doctor), std::move(patient), std::move(name), std::move(queueEntry), std::move(visit), parent)
{
    // The readings as stored: what this editor changes of them is told apart from what other windows change.
    if (visitId)
        savedVitals = storedVitals;
    _adoptExisting(storedItems, storedVitals);
}

// An injected backend wins in this and the next three accessors, and the shared services are the
// fallback. The database and the visit service come back by value, so a coroutine keeps its own
// copy in a local across its waits. The journal and dictionary come back by reference and must
// outlive their use.
cloud::Database VisitEditorController::_db() const
{
    return m_backends.database.isValid() ? m_backends.database : services::defaultClinicDatabase();
}

services::VisitService VisitEditorController::_visits() const
{
    return m_backends.visitStore ? m_backends.visitStore(_db()) : services::clinicVisitService(_db());
}

services::PendingSaveService& VisitEditorController::_journal() const
{
    return m_backends.journal ? *m_backends.journal : services::PendingSaveService::instance();
}

services::DictionaryService& VisitEditorController::_dictionary() const
{
    return m_backends.dictionary ? *m_backends.dictionary : services::DictionaryService::instance();
}

// The "summary" id is also what _adoptExisting looks for when it decides whether a stored visit
// already has its summary.
models::PaperType VisitEditorController::summaryPaper()
{
    return models::PaperType { QStringLiteral("summary"), models::VisitItemType::note, {}, models::PaperContent::text,
        false, std::nullopt };
}

// Appends at the end of m_blocks and returns a pointer the vector still owns; _applyStoredChanges
// relies on that place when it moves the new block out of the back. The pointer survives growth of
// the vector, since each block lives on the heap. Watching the block is left to the caller.
VisitBlock* VisitEditorController::_appendStoredBlock(const models::PaperType& resolved, const models::VisitItem& item)
{
    models::PaperType paper = resolved;
    const QString text = displayTextOf(item);
    if (paper.content == models::PaperContent::form && paper.form && item.formValues.isEmpty()
        && !text.trimmed().isEmpty()) {
        // A form item that holds only text opens as that text.
        paper = models::PaperType { paper.id, paper.itemType, paper.name, models::PaperContent::text, true,
            std::nullopt };
    }
    m_blocks.push_back(std::make_unique<VisitBlock>(paper));
    VisitBlock* block = m_blocks.back().get();
    block->setText(text);
    // Values go straight into a block that carries a clinic form. Otherwise they are kept beside
    // the block under the item's form id, or its paper id when it has none, so opening the item as
    // something else does not lose them. The text is read back from the block, so it is the text
    // as the block itself holds it.
    if (block->carriesClinicForm()) {
        block->formValues = item.formValues;
    } else if (!item.formValues.isEmpty()) {
        block->adoptedFormId = item.formId ? item.formId : item.paperId;
        block->adoptedFormValues = item.formValues;
        block->adoptedText = block->text();
    }
    block->savedDrawingUrl = item.drawingImageUrl;
    block->drawingPoints = item.drawingPoints;
    if (!block->drawingPoints.isEmpty())
        block->drawMode = true;
    if (item.imagingKind)
        block->imagingKind = *item.imagingKind;
    block->fontSize = item.fontSize;
    block->lineHeight = item.lineHeight;
    if (item.align)
        block->align = services::noteAlignFromName(item.align);
    // Two keys, because writing a block back may not give exactly the item it was read from.
    // storedKey finds the item in a stored list; keyWhenStored is the block's own first output,
    // which _untouchedSinceStored compares with later. This must stay after all the assignments
    // above: a field filled in afterwards would make an unedited block look written on. The place
    // 0 and empty stamp must match those used there.
    block->storedKey = _storedItemKey(item);
    block->keyWhenStored = _storedItemKey(_itemFor(block, 0, {}));
    return block;
}

void VisitEditorController::_adoptExisting(
    const QList<models::VisitItem>& storedItems, const std::optional<models::VitalSigns>& storedVitals)
{
    // An empty list is recorded too: it means the visit is known to hold no items. With
    // m_knownItems unset, _followVisit, _storedChanges and _readStoredVisit all treat the stored
    // items as never seen.
    if (visitId)
        m_knownItems = storedItems;
    if (visitId && !storedItems.isEmpty()) {
        QList<models::VisitItem> items = storedItems;
        std::optional<models::VisitItem> onSummary;
        const bool hasSummary = std::any_of(items.cbegin(), items.cend(),
            [](const models::VisitItem& i) { return i.paperId == QStringLiteral("summary"); });
        // Outside the dental vertical, a visit without a summary item gets its first note that
        // names no paper as the summary. For example, medicine, note A, note B opens as A on the
        // summary paper, then medicine, then B. The note is copied before it is erased, since
        // erasing invalidates the iterator.
        if (!Vertical::isDental() && !hasSummary) {
            const auto first = std::find_if(items.begin(), items.end(), [](const models::VisitItem& i) {
                return i.type == models::VisitItemType::note && i.paperId.value_or(QString()).isEmpty();
            });
            if (first != items.end()) {
                onSummary = *first;
                items.erase(first);
            }
        }
        const QList<models::PaperType> clinicPapers = services::PaperService::instance().custom();
        // The summary keeps its place at the top of the list it came from.
        if (onSummary)
            _appendStoredBlock(summaryPaper(), *onSummary);
        for (const models::VisitItem& item : items)
            _appendStoredBlock(models::paperFor(item.type, { clinicPapers, item.paperId, item.paperName }), item);
    }
    // The vitals block goes after the items and gets no storedKey, so _storedChanges and
    // _takeStoredOrder pass over it; _takeStoredVitals looks after it instead.
    if (storedVitals) {
        vitals = storedVitals;
        m_blocks.push_back(std::make_unique<VisitBlock>(_vitalsPaper()));
    }
    for (const auto& block : m_blocks)
        _watch(block.get());
}

// Takes over a visit only while the editor has no visit and no writing; otherwise it returns false
// and changes nothing. The old blocks go first because _adoptExisting only appends and then
// watches all of m_blocks. visitId must also be set before that call, or the stored items would be
// neither recorded nor opened.
bool VisitEditorController::adoptVisit(const models::Visit& visit, const QList<models::VisitItem>& items)
{
    if (visitId || hasWriting() || m_dirty)
        return false;
    for (const auto& block : m_blocks)
        _release(block.get());
    m_blocks.clear();
    visitId = visit.id;
    savedVitals = visit.vitalSigns;
    _adoptExisting(items, visit.vitalSigns);
    emit changed();
    return true;
}

void VisitEditorController::_release(VisitBlock* block)
{
    block->disconnect(this);
}

// Lays the shape out in its own order and reuses blocks by paper id, each at most once. With
// blocks A1, B, A2 and a shape of A, C, the board becomes A1, a new C, then B and A2, the last two
// dropped if they are blank and dropBlankExtras is set. An empty shape leaves the board alone.
void VisitEditorController::applyBoardShape(
    const QList<models::StartingBlock>& shape, const QList<models::PaperType>& customPapers, bool dropBlankExtras)
{
    if (shape.isEmpty())
        return;
    // Arranging the board is not writing, so the flag is put back at the end whatever was
    // signalled meanwhile. Left set, it would stop _followsStore from taking other windows'
    // changes.
    const bool wasDirty = m_dirty;
    std::vector<std::unique_ptr<VisitBlock>> unplaced = std::move(m_blocks);
    m_blocks.clear();
    std::vector<std::unique_ptr<VisitBlock>> placed;
    for (const models::StartingBlock& start : shape) {
        const models::PaperType paper = models::paperFor(start.type, { customPapers, start.paperId, start.name });
        const auto found = std::find_if(
            unplaced.begin(), unplaced.end(), [&paper](const auto& b) { return b->paper.id == paper.id; });
        std::unique_ptr<VisitBlock> block;
        if (found != unplaced.end()) {
            block = std::move(*found);
            unplaced.erase(found);
        } else {
            block = std::make_unique<VisitBlock>(paper);
            _watch(block.get());
        }
        block->w = std::clamp(start.w, kMinWidth, kMaxWidth);
        // The lower bound is the block's own minimum, so a shape cannot squeeze it below its
        // content. std::clamp needs minRows() to be no greater than kMaxHeight.
        block->h = std::clamp(start.h, block->minRows(), kMaxHeight);
        placed.push_back(std::move(block));
    }
    m_blocks = std::move(placed);
    for (auto& extra : unplaced) {
        if (dropBlankExtras && extra->isBlank()) {
            // The dropped block stays in unplaced and is destroyed when this method returns, after
            // changed has been emitted. Pointers to it must not be kept beyond that.
            _release(extra.get());
            continue;
        }
        m_blocks.push_back(std::move(extra));
    }
    m_dirty = wasDirty;
    emit changed();
}

// During a save the request is only noted, so the blocks stay connected and changed keeps its
// listeners until _disposeNow runs.
void VisitEditorController::dispose()
{
    if (saving) {
        disposeRequested = true;
        return;
    }
    _disposeNow();
}

void VisitEditorController::_disposeNow()
{
    if (disposed)
        return;
    // Set before anything is torn down: a _takeStoredVisit still waiting on its read checks it
    // through _followsStore and then leaves the board alone. It also makes a second call do
    // nothing. The blocks are disconnected but remain owned by m_blocks.
    disposed = true;
    m_visitWatch.reset();
    for (const auto& block : m_blocks)
        _release(block.get());
    disconnect(this, &VisitEditorController::changed, nullptr, nullptr);
}

// Today's visit is adopted before the rest because _followVisit needs its id and known items, and
// _loadPatientContext uses the id to leave this visit out of the previous ones. The controller may
// be deleted during any wait, hence the guarded pointer.
QCoro::Task<void> VisitEditorController::init()
{
    QPointer<VisitEditorController> self(this);
    co_await _adoptTodaysVisit();
    if (!self)
        co_return;
    _followVisit();
    // Started together; each catches its own failures.
    QCoro::Task<void> name = _primeDoctorName();
    QCoro::Task<void> context = _loadPatientContext();
    QCoro::Task<void> labs = _loadLabs();
    QCoro::Task<void> kind = _loadVisitKind();
    QCoro::Task<void> dictionary = _loadDictionary();
    QCoro::Task<void> followUp = loadBookedFollowUp();
    // Each loader catches its own failures; init never fails whatever one of them lets through.
    for (QCoro::Task<void>* loader : { &name, &context, &labs, &kind, &dictionary, &followUp }) {
        try {
            co_await std::move(*loader);
        } catch (const std::exception&) {
        }
    }
    if (self)
        m_opened = true;
}

QCoro::Task<void> VisitEditorController::_adoptTodaysVisit()
{
    if (visitId)
        co_return;
    QPointer<VisitEditorController> self(this);
    try {
        const services::VisitService visits = _visits();
        const QString id = patientId;
        const QDateTime now = utils::Clock::now();
        const std::optional<models::Visit> today = co_await visits.getVisitForDay(id, now);
        if (!today || !self)
            co_return;
        const QList<models::VisitItem> items = co_await visits.itemsFor(*today);
        // adoptVisit checks again for writing, since the user may have begun during the two reads.
        // A refusal needs no handling: the board simply stays as it is.
        if (self)
            adoptVisit(*today, items);
    } catch (const std::exception&) {
        // The editor keeps its blocks; the save looks the visit up again.
    }
}

QCoro::Task<std::optional<QString>> VisitEditorController::_currentDoctorName()
{
    // Answered as copies: the task's result is moved out of what is returned, which would empty the member.
    if (doctorName) {
        const std::optional<QString> known = doctorName;
        co_return known;
    }
    QPointer<VisitEditorController> self(this);
    try {
        const services::AuthService auth;
        const std::optional<models::AppUser> user = co_await auth.getCurrentAppUser();
        if (!self)
            co_return std::nullopt;
        currentUser = user;
        doctorName = user ? std::optional(user->displayName) : std::nullopt;
        const std::optional<QString> name = doctorName;
        co_return name;
    } catch (const std::exception&) {
    }
    // After a failed read the member is looked at once more, because another call may have filled
    // it during the wait.
    std::optional<QString> known;
    if (self)
        known = doctorName;
    co_return known;
}

QCoro::Task<void> VisitEditorController::_primeDoctorName()
{
    QPointer<VisitEditorController> self(this);
    const std::optional<QString> name = co_await _currentDoctorName();
    if (self && name)
        emit changed();
}

QCoro::Task<void> VisitEditorController::_loadPatientContext()
{
    QPointer<VisitEditorController> self(this);
    const QString id = patientId;
    try {
        const services::PatientService patients(_db());
        const std::optional<models::Patient> read = co_await patients.getPatient(id);
        if (!self)
            co_return;
        patient = read;
        emit changed();
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    // A separate try, so a failed patient read does not cost the previous visit's summary.
    try {
        const services::VisitService visits = _visits();
        const std::optional<QString> current = visitId;
        QList<models::Visit> recent = co_await visits.getVisits(id, 5);
        // The open visit can be among the five, and would otherwise be shown as its own
        // predecessor. What is left must be newest first, because the first entry is taken as the
        // last visit.
        recent.erase(std::remove_if(recent.begin(), recent.end(),
                         [&current](const models::Visit& v) { return current && v.id == *current; }),
            recent.end());
        if (recent.isEmpty() || !self)
            co_return;
        const models::Visit last = recent.first();
        QStringList lines;
        for (const std::optional<QString>& field : { last.diagnosis, last.prescription }) {
            const QString line = field.value_or(QString()).trimmed();
            if (!line.isEmpty())
                lines << line;
        }
        // Items are read only when both diagnosis and prescription are blank. Blank items do not
        // count towards the limit: texts "", a, b, c, d give a, b and c.
        if (lines.isEmpty() && last.hasStructuredItems) {
            try {
                const QList<models::VisitItem> items = co_await visits.itemsFor(last);
                for (const models::VisitItem& item : items) {
                    const QString line = displayTextOf(item).trimmed();
                    if (line.isEmpty())
                        continue;
                    lines << visit_opening_detail::summaryMark(item.type) + line;
                    if (lines.size() == 3)
                        break;
                }
            } catch (const std::exception&) {
                // The lines found so far stand.
            }
        }
        if (!self)
            co_return;
        lastVisitDay = utils::showDay(last.date);
        lastVisitSummary = lines.isEmpty() ? std::nullopt : std::optional(lines.join(QLatin1Char('\n')));
        emit changed();
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> VisitEditorController::_loadLabs()
{
    QPointer<VisitEditorController> self(this);
    try {
        const services::AuthService auth;
        const QList<models::AppUser> labs = co_await auth.getLabUsers();
        if (!self)
            co_return;
        labUsers = labs;
        emit changed();
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> VisitEditorController::_loadVisitKind()
{
    QPointer<VisitEditorController> self(this);
    // The queue row and the fee are read in separate tries, so a failure of the first still lets
    // the second run. Neither signals by itself; the single notification at the end covers both.
    if (queueEntryId) {
        try {
            const services::QueueService queue(_db());
            const QString entry = *queueEntryId;
            const std::optional<models::QueueEntry> row = co_await queue.getEntry(entry);
            if (!self)
                co_return;
            queueRow = row;
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("[visit] queue row read failed: ")
                    + services::failureText(std::current_exception());
        }
    }
    if (!self)
        co_return;
    try {
        const cloud::Database db = _db();
        const services::PricingService pricing(db);
        // The answer is not used here, but a failure skips the charge lookup and leaves
        // lastChargedVisit as it was.
        co_await pricing.getPricing();
        const services::VisitFeeService fees(db);
        const QString id = patientId;
        const std::optional<QDateTime> charged = co_await fees.lastChargedVisit(id);
        if (!self)
            co_return;
        lastChargedVisit = charged;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[visit] pricing read failed: ")
                + services::failureText(std::current_exception());
    }
    if (self)
        _notifyIfAlive();
}

QCoro::Task<void> VisitEditorController::_loadDictionary()
{
    try {
        // No guarded pointer is needed, as nothing of the controller is touched after the wait.
        co_await _dictionary().load();
    } catch (const std::exception&) {
    }
}

} // namespace controllers
