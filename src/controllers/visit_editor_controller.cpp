/*
 * Holds the blocks of an open visit and carries out the doctor's edits on them. m_blocks owns the
 * blocks in board order, and callers get plain pointers that last until the block is taken off. An
 * edit of content marks the visit dirty, a change of layout marks the board touched, and changed()
 * tells the views to rebuild; typed text arrives through the signals connected in _watch. The last
 * methods judge which blocks hold something to save and which one takes typing.
 */
#include "controllers/visit_editor_controller.h"

#include "branding/app_vertical.h"

#include <algorithm>
#include <cmath>

namespace controllers {

VisitEditorController::VisitEditorController(QString doctor, QString patient, QString name,
                                             std::optional<QString> queueEntry, std::optional<QString> visit,
                                             QObject* parent)
    : QObject(parent)
    , patientId(std::move(patient))
    , patientName(std::move(name))
    , doctorId(std::move(doctor))
    , queueEntryId(std::move(queueEntry))
    , visitId(std::move(visit))
    , showDental(Vertical::isDental())
{
}

VisitEditorController::~VisitEditorController() = default;

QList<VisitBlock*> VisitEditorController::blocks() const
{
    QList<VisitBlock*> list;
    list.reserve(qsizetype(m_blocks.size()));
    for (const auto& block : m_blocks)
        list << block.get();
    return list;
}

// Compares addresses without reading through the pointer, so a pointer to a block already taken
// off simply answers false.
bool VisitEditorController::_onBoard(const VisitBlock* block) const
{
    return block
           && std::any_of(m_blocks.cbegin(), m_blocks.cend(), [block](const auto& b) { return b.get() == block; });
}

// Panels, clinic forms and the summary may stand on the board once; addPaper hands back the
// existing block for them. Other papers may repeat.
bool VisitEditorController::_onlyOnce(const models::PaperType& paper)
{
    return paper.isPanel() || (paper.content == models::PaperContent::form && paper.form.has_value())
           || paper.id == QLatin1String("summary");
}

void VisitEditorController::_markDirty()
{
    // Counted even when the visit is already dirty, because a save compares counts to notice
    // writing done while it ran. changed() goes out only on the step from clean to dirty, so
    // typing does not rebuild the views at each letter.
    ++m_edits;
    if (m_dirty)
        return;
    m_dirty = true;
    emit changed();
}

void VisitEditorController::_notifyIfAlive()
{
    if (!disposed)
        emit changed();
}

void VisitEditorController::_watch(VisitBlock* block)
{
    connect(block, &VisitBlock::textChanged, this, &VisitEditorController::_markDirty);
    // Passing this as the context object lets removeItem drop the lambda together with the other
    // connection.
    connect(block, &VisitBlock::focused, this, [this, block] { m_lastFocused = block; });
}

VisitBlock* VisitEditorController::addPaper(const models::PaperType& paper)
{
    if (_onlyOnce(paper)) {
        for (const auto& block : m_blocks) {
            if (block->paper.id == paper.id)
                return block.get();
        }
    }
    // The block gets no QObject parent, so the unique_ptr is its sole owner. Its address stays the
    // same when the vector grows or is reordered, which keeps the pointers handed out usable.
    m_blocks.push_back(std::make_unique<VisitBlock>(paper));
    VisitBlock* block = m_blocks.back().get();
    _watch(block);
    _touchBoard();
    _markDirty();
    // Needed besides _markDirty, which stays silent when the visit was dirty before.
    emit changed();
    return block;
}

VisitBlock* VisitEditorController::addItem(models::VisitItemType type)
{
    return addPaper(models::paperFor(type));
}

VisitBlock* VisitEditorController::quickInsert(const models::PaperType& paper, const QString& line)
{
    VisitBlock* target = nullptr;
    // Runs to the end without stopping, so with several blocks of this paper the line goes into
    // the last one.
    for (const auto& block : m_blocks) {
        if (block->paper.id == paper.id)
            target = block.get();
    }
    if (!target)
        target = addPaper(paper);
    appendLine(target, line);
    return target;
}

void VisitEditorController::appendLine(VisitBlock* block, const QString& line)
{
    QString text = block->text();
    qsizetype end = text.size();
    // Trailing spaces and empty lines go first, so adding "Cough" to "Fever" followed by two line
    // breaks gives "Fever" and "Cough" on adjacent lines. A blank text becomes just the new line.
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    block->setText(text.isEmpty() ? line : text + QLatin1Char('\n') + line);
    emit changed();
}

void VisitEditorController::removeItem(VisitBlock* block)
{
    const auto it = std::find_if(m_blocks.begin(), m_blocks.end(), [block](const auto& b) { return b.get() == block; });
    if (it == m_blocks.end())
        return;
    // Taken out of the list before erasing, so the block stays alive until this method returns,
    // while views still holding its pointer react to changed().
    std::unique_ptr<VisitBlock> taken = std::move(*it);
    m_blocks.erase(it);
    taken->disconnect(this);
    _touchBoard();
    _markDirty();
    emit changed();
}

void VisitEditorController::moveItem(int from, int to)
{
    const int count = int(m_blocks.size());
    if (from == to || from < 0 || from >= count || to < 0 || to >= count)
        return;
    std::unique_ptr<VisitBlock> moved = std::move(m_blocks[size_t(from)]);
    m_blocks.erase(m_blocks.begin() + from);
    // The target index counts positions after the removal, so the block ends up exactly at "to".
    // With A B C D, moving 0 to 2 leaves B C D and then gives B C A D; the last index inserts at
    // the end.
    m_blocks.insert(m_blocks.begin() + to, std::move(moved));
    _touchBoard();
    _markDirty();
    emit changed();
}

void VisitEditorController::resizeBlock(VisitBlock* block, int width, int height)
{
    // A width of 2 becomes 3 and one of 20 becomes 12. The lower height limit depends on the
    // paper, so a handwriting block asked for 4 rows gets 9.
    const int w = std::clamp(width, kMinWidth, kMaxWidth);
    const int h = std::clamp(height, block->minRows(), kMaxHeight);
    if (w == block->w && h == block->h)
        return;
    block->w = w;
    block->h = h;
    // Size belongs to the layout and not to the visit's content, so the visit is not marked dirty.
    _touchBoard();
    emit changed();
}

void VisitEditorController::tidyBlocks()
{
    for (const auto& block : m_blocks) {
        const models::BlockSize size = block->paper.defaultSize();
        block->w = size.w;
        // Raised to the minimum as in the block's constructor, so tidying gives the size a new
        // block starts with.
        block->h = std::max(size.h, block->minRows());
    }
    _touchBoard();
    emit changed();
}

QList<VisitBlock*> VisitEditorController::writingBlocks() const
{
    QList<VisitBlock*> list;
    for (const auto& block : m_blocks) {
        if (!block->paper.isPanel())
            list << block.get();
    }
    return list;
}

void VisitEditorController::setFormValue(VisitBlock* block, const QString& key, const QString& value)
{
    if (!block->paper.form)
        return;
    // An emptied answer is removed and not kept as empty text, so formValues holds only fields
    // that were filled in.
    if (value.isEmpty())
        block->formValues.remove(key);
    else
        block->formValues.insert(key, value);
    block->setText(block->paper.form->renderText(block->formValues)); // marks dirty through the text
}

void VisitEditorController::setDrawingPoints(VisitBlock* block, const QList<models::HandwritingPoint>& points)
{
    block->drawingPoints = points;
    block->drawMode = true;
    // The saved picture shows the earlier strokes, so its address is dropped once new points
    // replace them.
    block->savedDrawingUrl.reset();
    block->drawingChanged = true;
    _markDirty();
    emit changed();
}

void VisitEditorController::clearSavedDrawing(VisitBlock* block)
{
    block->savedDrawingUrl.reset();
    block->drawingPoints.clear();
    block->drawingChanged = true;
    _markDirty();
    emit changed();
}

void VisitEditorController::setImagingKind(VisitBlock* block, models::ImagingKind kind)
{
    block->imagingKind = kind;
    _markDirty();
    emit changed();
}

void VisitEditorController::toggleDrawMode(VisitBlock* block)
{
    // Handwriting papers stay in the draw mode their constructor set, and clinic forms are filled
    // through their fields, so neither can switch.
    if (block->isHandwritingPaper() || block->carriesClinicForm())
        return;
    block->drawMode = !block->drawMode;
    emit changed();
}

void VisitEditorController::_styleChanged()
{
    _markDirty();
    emit changed();
}

void VisitEditorController::setBlockFontSize(VisitBlock* block, std::optional<double> size)
{
    // No size removes the override, and the block follows the clinic's note style again. A size of
    // 40 is stored as 28.
    block->fontSize = size ? std::optional(std::clamp(*size, kMinFontSize, kMaxFontSize)) : std::nullopt;
    _styleChanged();
}

void VisitEditorController::setBlockLineHeight(VisitBlock* block, std::optional<double> height)
{
    // Limited first and rounded after: 1.456 becomes 1.46, and 3 becomes 2.4.
    if (height) {
        // Two decimals, halves away from zero (std::round).
        block->lineHeight = std::round(std::clamp(*height, kMinLineHeight, kMaxLineHeight) * 100.0) / 100.0;
    } else {
        block->lineHeight.reset();
    }
    _styleChanged();
}

void VisitEditorController::setBlockAlign(VisitBlock* block, std::optional<services::NoteAlign> align)
{
    block->align = align;
    _styleChanged();
}

bool VisitEditorController::_canType(const VisitBlock* block)
{
    return !block->paper.isPanel() && !block->isHandwritingPaper() && !block->carriesClinicForm() && !block->drawMode;
}

VisitBlock* VisitEditorController::typingBlock() const
{
    // The focused block is checked again at each call, since it may have been removed or switched
    // to drawing since. Otherwise the first block in board order that accepts typing is taken.
    if (m_lastFocused && _onBoard(m_lastFocused) && _canType(m_lastFocused))
        return m_lastFocused;
    for (const auto& block : m_blocks) {
        if (_canType(block.get()))
            return block.get();
    }
    return nullptr;
}

bool VisitEditorController::_hasContent(const VisitBlock* block)
{
    // The canvas count covers strokes that are still only on the mounted pad and not yet in
    // drawingPoints.
    return !block->text().trimmed().isEmpty() || block->canvasPointCount.value_or(0) > 0
           || !block->drawingPoints.isEmpty() || block->savedDrawingUrl.has_value();
}

QList<VisitBlock*> VisitEditorController::_blocksToSave() const
{
    QList<VisitBlock*> list;
    for (VisitBlock* block : writingBlocks()) {
        if (_hasContent(block))
            list << block;
    }
    return list;
}

bool VisitEditorController::hasAnythingToSave() const
{
    return !_blocksToSave().isEmpty() || vitals.has_value() || !sessionTreatmentIds.isEmpty();
}

// Narrower than hasAnythingToSave: procedures linked to the session are worth a save but are not
// writing.
bool VisitEditorController::hasWriting() const
{
    if (vitals)
        return true;
    const QList<VisitBlock*> writing = writingBlocks();
    return std::any_of(writing.cbegin(), writing.cend(), [](const VisitBlock* b) { return _hasContent(b); });
}

QString VisitEditorController::displayTextOf(const models::VisitItem& item)
{
    const QString text = item.textContent.value_or(QString());
    // Only the drawing's text is trimmed, so one made of spaces adds no empty line below the typed
    // text.
    const QString drawing = item.drawingText.value_or(QString()).trimmed();
    if (drawing.isEmpty())
        return text;
    return text.isEmpty() ? drawing : text + QLatin1Char('\n') + drawing;
}

} // namespace controllers
