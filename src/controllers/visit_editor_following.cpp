// Following what other windows store for this editor's visit: the stored items are compared with what the
// editor last read or wrote, item by item, so that another window's changes and removals replace or remove only
// the blocks this editor left untouched; the vital signs and the order of the items likewise. An unchanged tab
// follows them as they are saved; a tab with unsaved writing takes them at its next save.

#include "controllers/visit_editor_controller.h"

#include "models/record_mapping.h"
#include "services/failure_text.h"
#include "services/visits/paper_service.h"
#include "services/visits/visit_service.h"

#include <QDebug>
#include <algorithm>

namespace controllers {

// An item as stored, whatever its place on the board and its stamp.
QString VisitEditorController::_storedItemKey(const models::VisitItem& item)
{
    cloud::ValueMap m = item.toEmbeddedMap();
    m.remove(models::VisitKeys::createdAt);
    m.remove(models::VisitKeys::order);
    return models::toJsonText(m, {}, 0);
}

bool VisitEditorController::_untouchedSinceStored(const VisitBlock* block) const
{
    return block->storedKey && _storedItemKey(_itemFor(block, 0, {})) == block->keyWhenStored;
}

QCoro::Task<std::optional<services::VisitContent>> VisitEditorController::_readStoredVisit()
{
    // An editor that was never shown the stored items (it was given only the visit's id) writes over them.
    if (!visitId || !m_knownItems)
        co_return std::nullopt;
    const QString patient = patientId;
    const QString visit = *visitId;
    try {
        const services::VisitService visits = _visits();
        const std::optional<models::Visit> found = co_await visits.getVisit(patient, visit);
        if (!found)
            co_return std::nullopt;
        const models::Visit current = *found;
        services::VisitContent content;
        content.items = co_await visits.itemsFor(current);
        content.vitals = current.vitalSigns;
        co_return content;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] reading the stored visit failed: ")
                + services::failureText(std::current_exception());
    }
    co_return std::nullopt;
}

namespace visit_following_detail {

// The keys of one list that the other holds too (each as often as both hold it), in the first one's order.
QStringList keysInBoth(const QStringList& keys, QStringList others)
{
    QStringList both;
    for (const QString& key : keys) {
        const qsizetype at = others.indexOf(key);
        if (at < 0)
            continue;
        others.removeAt(at);
        both << key;
    }
    return both;
}

} // namespace visit_following_detail

QStringList VisitEditorController::_storedItemKeys(const QList<models::VisitItem>& items)
{
    QStringList keys;
    keys.reserve(items.size());
    for (const models::VisitItem& item : items)
        keys << _storedItemKey(item);
    return keys;
}

bool VisitEditorController::_orderChangedElsewhere(const QList<models::VisitItem>& stored) const
{
    if (!m_knownItems)
        return false;
    const QStringList now = _storedItemKeys(stored);
    const QStringList known = _storedItemKeys(*m_knownItems);
    return visit_following_detail::keysInBoth(now, known) != visit_following_detail::keysInBoth(known, now);
}

bool VisitEditorController::_reorderedHere() const
{
    if (!m_knownItems)
        return false;
    QStringList board;
    for (const auto& block : m_blocks) {
        if (block->storedKey)
            board << *block->storedKey;
    }
    const QStringList known = _storedItemKeys(*m_knownItems);
    return visit_following_detail::keysInBoth(board, known) != visit_following_detail::keysInBoth(known, board);
}

bool VisitEditorController::_takeStoredOrder(const QList<models::VisitItem>& stored)
{
    // The blocks standing for stored items swap places among themselves; the others stay where they are.
    const QStringList keys = _storedItemKeys(stored);
    QList<bool> taken(keys.size(), false);
    QList<std::pair<qsizetype, size_t>> ranked; // place in the stored order, place on the board
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const VisitBlock* block = m_blocks[i].get();
        if (!block->storedKey)
            continue;
        for (qsizetype k = 0; k < keys.size(); ++k) {
            if (!taken.at(k) && keys.at(k) == *block->storedKey) {
                taken[k] = true;
                ranked.append({ k, i });
                break;
            }
        }
    }
    QList<size_t> places;
    for (const auto& entry : std::as_const(ranked))
        places << entry.second;
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::unique_ptr<VisitBlock>> moving;
    for (const auto& entry : std::as_const(ranked))
        moving.push_back(std::move(m_blocks[entry.second]));
    bool moved = false;
    for (qsizetype i = 0; i < places.size(); ++i) {
        moved = moved || ranked.at(i).second != places.at(i);
        m_blocks[places.at(i)] = std::move(moving[size_t(i)]);
    }
    return moved;
}

bool VisitEditorController::_takeStoredVitals(const std::optional<models::VitalSigns>& stored)
{
    if (services::sameVitalSigns(stored, savedVitals))
        return false;
    const std::optional<models::VitalSigns> ours = _vitalsToStore();
    if (!ours || services::sameVitalSigns(ours, savedVitals)) {
        // Not changed here, or taken off here while the other window wrote on them: the other's readings hold.
        vitals = stored;
    } else {
        // Both wrote: this editor's own changes over the other's readings.
        models::VitalSigns merged = stored.value_or(models::VitalSigns {});
        merged.applyEdit(savedVitals.value_or(models::VitalSigns {}), *ours);
        vitals = merged;
    }
    savedVitals = stored;
    const bool show = vitals && !vitals->isEmpty();
    if (show && !vitalsBlock()) {
        m_blocks.push_back(std::make_unique<VisitBlock>(_vitalsPaper()));
        _watch(m_blocks.back().get());
    } else if (!show && vitalsBlock()) {
        const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
            [](const auto& block) { return block->paper.content == models::PaperContent::vitals; });
        std::unique_ptr<VisitBlock> gone = std::move(*found);
        m_blocks.erase(found);
        gone->disconnect(this);
        vitals.reset();
    }
    return true;
}

VisitStoredChanges VisitEditorController::_storedChanges(
    const QList<models::VisitItem>& stored, const QList<models::VisitItem>& ours) const
{
    VisitStoredChanges changes;
    if (!m_knownItems)
        return changes;
    // This editor's own writing counts as known too: an earlier save whose answer was lost may have stored it.
    QStringList known;
    for (const QList<models::VisitItem>* list : { &*m_knownItems, &ours }) {
        for (const models::VisitItem& item : *list)
            known << _storedItemKey(item);
    }
    QList<models::VisitItem> fresh;
    QStringList present;
    for (const models::VisitItem& item : stored) {
        const QString key = _storedItemKey(item);
        present << key;
        const qsizetype at = known.indexOf(key);
        if (at >= 0)
            known.removeAt(at);
        else
            fresh << item;
    }
    // A block whose stored item went, changed or deleted there: this editor's if it wrote on it since, else the
    // other window's change holds.
    for (const auto& block : m_blocks) {
        if (!block->storedKey)
            continue;
        const qsizetype at = present.indexOf(*block->storedKey);
        if (at >= 0)
            present.removeAt(at);
        else if (_untouchedSinceStored(block.get()))
            changes.replaced << std::pair<VisitBlock*, std::optional<models::VisitItem>>(block.get(), std::nullopt);
    }
    const QList<models::PaperType> clinicPapers = services::PaperService::instance().custom();
    for (const models::VisitItem& item : std::as_const(fresh)) {
        const models::PaperType paper = models::paperFor(item.type, { clinicPapers, item.paperId, item.paperName });
        const auto slot = std::find_if(changes.replaced.begin(), changes.replaced.end(),
            [&paper](const auto& gone) { return !gone.second && gone.first->paper.id == paper.id; });
        if (slot != changes.replaced.end()) {
            slot->second = item;
            continue;
        }
        // An empty paper of the board's starting shape: the other window wrote on its own copy of it.
        const auto empty = std::find_if(m_blocks.cbegin(), m_blocks.cend(), [&](const auto& block) {
            return !block->storedKey && block->paper.id == paper.id && !_hasContent(block.get())
                && block->formValues.isEmpty()
                && std::none_of(changes.replaced.cbegin(), changes.replaced.cend(),
                    [target = block.get()](const auto& taken) { return taken.first == target; });
        });
        if (empty != m_blocks.cend())
            changes.replaced << std::pair<VisitBlock*, std::optional<models::VisitItem>>(empty->get(), item);
        else
            changes.added << item;
    }
    return changes;
}

std::vector<std::unique_ptr<VisitBlock>> VisitEditorController::_applyStoredChanges(
    const VisitStoredChanges& changes, QHash<const VisitBlock*, VisitBlock*>& replacedBy, QList<VisitBlock*>& appended)
{
    std::vector<std::unique_ptr<VisitBlock>> taken;
    const QList<models::PaperType> clinicPapers = services::PaperService::instance().custom();
    const auto paperOf = [&clinicPapers](const models::VisitItem& item) {
        return models::paperFor(item.type, { clinicPapers, item.paperId, item.paperName });
    };
    for (const auto& [block, replacement] : changes.replaced) {
        const auto found = std::find_if(
            m_blocks.begin(), m_blocks.end(), [target = block](const auto& b) { return b.get() == target; });
        if (found == m_blocks.end())
            continue;
        const auto place = found - m_blocks.begin();
        std::unique_ptr<VisitBlock> old = std::move(*found);
        old->disconnect(this);
        if (replacement) {
            VisitBlock* made = _appendStoredBlock(paperOf(*replacement), *replacement);
            _watch(made);
            made->w = old->w;
            made->h = std::max(old->h, made->minRows());
            std::unique_ptr<VisitBlock> moved = std::move(m_blocks.back());
            m_blocks.pop_back();
            m_blocks[size_t(place)] = std::move(moved);
            replacedBy.insert(old.get(), made);
        } else {
            m_blocks.erase(m_blocks.begin() + place);
            replacedBy.insert(old.get(), nullptr);
        }
        taken.push_back(std::move(old));
    }
    for (const models::VisitItem& item : changes.added) {
        VisitBlock* made = _appendStoredBlock(paperOf(item), item);
        _watch(made);
        appended << made;
    }
    return taken;
}

void VisitEditorController::_followVisit()
{
    if (!visitId || !m_knownItems || disposed) {
        m_visitWatch.reset();
        m_watchedVisit.clear();
        return;
    }
    if (m_visitWatch && m_watchedVisit == *visitId)
        return;
    m_watchedVisit = *visitId;
    QPointer<VisitEditorController> self(this);
    m_visitWatch = _visits().watchVisit(patientId, *visitId).listen(
        [self](const std::optional<models::Visit>& visit) {
            if (self && visit)
                self->_takeStoredVisit(*visit);
        },
        [](const cloud::CloudError& error) {
            qDebug().noquote() << QStringLiteral("[VisitEditor] following the stored visit failed: ")
                    + error.toString();
        });
}

bool VisitEditorController::_followsStore() const
{
    return !disposed && !saving && !m_dirty && m_knownItems.has_value();
}

QCoro::Task<void> VisitEditorController::_takeStoredVisit(models::Visit visit)
{
    if (!_followsStore() || visit.id != visitId.value_or(QString()))
        co_return;
    QPointer<VisitEditorController> self(this);
    QList<models::VisitItem> stored;
    try {
        const services::VisitService visits = _visits();
        stored = co_await visits.itemsFor(visit);
    } catch (const std::exception&) {
        // The next change of the visit, or the next save, reads them again.
        qDebug().noquote() << QStringLiteral("[VisitEditor] reading the stored visit failed: ")
                + services::failureText(std::current_exception());
        co_return;
    }
    // Writing begun meanwhile is this tab's: the save takes the others' changes then.
    if (!self || !_followsStore() || visit.id != visitId.value_or(QString()))
        co_return;
    const VisitStoredChanges changes = _storedChanges(stored, {});
    const bool reordered = _orderChangedElsewhere(stored);
    m_knownItems = stored;
    if (!changes.isEmpty()) {
        QHash<const VisitBlock*, VisitBlock*> replacedBy;
        QList<VisitBlock*> appended;
        const std::vector<std::unique_ptr<VisitBlock>> taken = _applyStoredChanges(changes, replacedBy, appended);
    }
    const bool moved = reordered && _takeStoredOrder(stored);
    const bool vitalsTaken = _takeStoredVitals(visit.vitalSigns);
    if (!changes.isEmpty() || moved || vitalsTaken)
        emit changed();
}

} // namespace controllers
