/*
 * Keeps a block's text in step between m_text and a QTextDocument that exists only once a view
 * asks for it. setText writes into the document, and typing comes back through contentsChanged
 * into setText; m_syncing stops either direction from triggering the other. The remaining methods
 * derive limits, styles and the stored form from the paper and the block's fields, with a style
 * left unset taken from NoteStyleService.
 */
#include "controllers/visit_block.h"

#include "services/visits/note_style_service.h"

#include <QTextDocument>
#include <algorithm>

namespace controllers {

VisitBlock::VisitBlock(models::PaperType paperType, QObject* parent)
    : QObject(parent)
    , paper(std::move(paperType))
{
    const models::BlockSize size = paper.defaultSize();
    w = size.w;
    // A paper's default may be lower than the block's minimum: a default of 5 rows starts at 7, or
    // at 9 for handwriting.
    h = std::max(size.h, minRows());
    drawMode = isHandwritingPaper();
}

void VisitBlock::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // When the change came from typing, the document already holds this text; replacing it again
    // would move the caret and add an undo step.
    if (m_document && !m_syncing) {
        m_syncing = true;
        QTextCursor cursor(m_document);
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text); // one undoable step, not a fresh document
        cursor.endEditBlock();
        selection = QTextCursor(m_document);
        selection.movePosition(QTextCursor::End);
        m_syncing = false;
    }
    emit textChanged();
}

QTextDocument* VisitBlock::document()
{
    if (m_document)
        return m_document;
    m_document = new QTextDocument(this);
    // Filled before the signal is connected, so that creating the document does not count as an
    // edit.
    m_document->setPlainText(m_text);
    selection = QTextCursor(m_document);
    selection.movePosition(QTextCursor::End);
    connect(m_document, &QTextDocument::contentsChanged, this, [this] {
        if (m_syncing)
            return;
        m_syncing = true;
        // A change of formatting alone also arrives here, but setText returns early because the
        // plain text is equal.
        setText(m_document->toPlainText());
        m_syncing = false;
    });
    return m_document;
}

int VisitBlock::minRows() const
{
    return isHandwritingPaper() || paper.itemType == models::VisitItemType::xray ? 9 : 7;
}

bool VisitBlock::isHandwritingPaper() const
{
    return paper.content == models::PaperContent::handwriting;
}

bool VisitBlock::carriesClinicForm() const
{
    return paper.content == models::PaperContent::form && paper.form.has_value();
}

double VisitBlock::effectiveFontSize() const
{
    return fontSize.value_or(services::NoteStyleService::instance().fontSize());
}

double VisitBlock::effectiveLineHeight() const
{
    return lineHeight.value_or(services::NoteStyleService::instance().lineHeight());
}

services::NoteAlign VisitBlock::effectiveAlign() const
{
    return align.value_or(services::NoteStyleService::instance().align());
}

bool VisitBlock::isBlank() const
{
    return m_text.trimmed().isEmpty() && drawingPoints.isEmpty() && !savedDrawingUrl;
}

std::pair<std::optional<QString>, QMap<QString, QString>> VisitBlock::formToStore() const
{
    if (carriesClinicForm())
        return {paper.id, formValues};
    // Adopted answers are stored only while the text is exactly the one they came with; after an
    // edit they may no longer match it, so the item is stored without a form.
    if (adoptedFormId && m_text == adoptedText)
        return {adoptedFormId, adoptedFormValues};
    return {std::nullopt, {}};
}

} // namespace controllers
