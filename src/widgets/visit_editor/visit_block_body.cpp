#include "widgets/visit_editor/visit_block_body.h"
#include "branding/app_colors.h"

#include "branding/app_vertical.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/note_style_service.h"
#include "utils/text_direction.h"
#include "widgets/drag_scroll.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/remote_image_view.h"
#include "widgets/visit_editor/form_sheet.h"
#include "widgets/visit_editor/handwriting_canvas.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/suggest_field.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace visit_block_body_detail {

const QColor kRed(0xC6, 0x28, 0x28);

bool sameDrawing(const QList<models::HandwritingPoint>& a, const QList<models::HandwritingPoint>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const auto& p, const auto& q) { return p.x == q.x && p.y == q.y && p.move == q.move && p.p == q.p; });
}

} // namespace visit_block_body_detail

// ---- typed entry ----------------------------------------------------------------------------------------

NoteTextEdit::NoteTextEdit(controllers::VisitBlock* block, int minLines, bool expand, QWidget* parent)
    : QTextEdit(parent)
    , m_block(block)
    , m_minLines(minLines)
    , m_expand(expand)
{
    setObjectName(QStringLiteral("noteText"));
    setAcceptRichText(false);
    // Tab goes on to the next block, as in the other forms: it wrote tab characters into the note and kept a
    // person at the keys in the block.
    setTabChangesFocus(true);
    setDocument(block->document());
    setTextCursor(block->selection);
    // The text is the block's: a block taken off (another window's save replaced it) takes its text with it at
    // once, while this view goes only at the next turn. Until then a focus change or a repaint would read the
    // freed text; the view lets go of it first. The block's children go after its destroyed signal.
    connect(block, &QObject::destroyed, this, [this] { setDocument(new QTextDocument(this)); });
    setFrameShape(expand ? QFrame::StyledPanel : QFrame::NoFrame);
    // Its look comes from the application's theme: a style sheet of each entry's own made opening a long visit
    // slow.
    setProperty("filled", expand);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_block && hasFocus())
            m_block->selection = textCursor();
    });
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (m_block && hasFocus())
            m_block->selection = textCursor();
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { applyStyle(); });
    if (!expand) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    }
    applyStyle();
    fitHeight();
}

void NoteTextEdit::fitHeight()
{
    if (m_expand)
        return;
    const int lines = std::max(1, m_minLines);
    const int least = int(std::ceil(fontMetrics().lineSpacing() * lines * (m_line > 0 ? m_line : 1.0)));
    const int text = int(std::ceil(document()->size().height()));
    setFixedHeight(std::max(least, text) + 2 * frameWidth() + 8);
}

void NoteTextEdit::claimWidth()
{
    if (!m_block || !isVisible() || lineWrapMode() != QTextEdit::WidgetWidth)
        return;
    m_block->textView = this;
    if (document()->pageSize().width() != viewport()->width())
        setLineWrapColumnOrWidth(lineWrapColumnOrWidth()); // Qt's own relayout, at this view's width
    m_laidOutAt = document()->pageSize();
}

void NoteTextEdit::showEvent(QShowEvent* event)
{
    QTextEdit::showEvent(event);
    // Made before it was placed in its screen: an empty note takes the screen's direction once it shows.
    applyStyle();
    // Shown again without a resize (the board's page coming back): another view may have laid the text out
    // at its own width meanwhile.
    claimWidth();
}

void NoteTextEdit::paintEvent(QPaintEvent* event)
{
    // A hidden view lays the shared text out at its own width whenever Qt re-lays it (made, polished, its
    // frame or scroll bars set): the view on screen takes its width back before the text is drawn.
    if (m_block && m_block->textView == this && document()->pageSize() != m_laidOutAt)
        claimWidth();
    QTextEdit::paintEvent(event);
}

void NoteTextEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    claimWidth();
    fitHeight();
}

void NoteTextEdit::applyStyle()
{
    if (!m_block)
        return;
    const double font = m_block->effectiveFontSize();
    const double line = m_block->effectiveLineHeight();
    // A note without a letter yet (empty, or digits only) starts at the screen's reading side; the field takes a
    // direction of its own, so the screen's is the one of what holds it.
    const QString text = m_block->text();
    const QWidget* holder = parentWidget();
    const bool letters = utils::hasStrongLetter(text);
    const bool rtl = letters ? utils::isRtlText(text)
                             : (holder ? holder->layoutDirection() : layoutDirection()) == Qt::RightToLeft;
    // Absolute: the named side whatever the writing direction (Qt swaps left and right otherwise).
    Qt::Alignment alignment = Qt::AlignAbsolute | Qt::AlignLeft;
    switch (m_block->effectiveAlign()) {
    case services::NoteAlign::left:
        alignment = Qt::AlignAbsolute | Qt::AlignLeft;
        break;
    case services::NoteAlign::center:
        alignment = Qt::AlignHCenter;
        break;
    case services::NoteAlign::right:
        alignment = Qt::AlignAbsolute | Qt::AlignRight;
        break;
    case services::NoteAlign::autoAlign:
        // Without letters the side comes from the direction alone: the note's paragraphs are shared by every view
        // of it, and two views in screens of two directions must not set them to their own sides in turn.
        alignment = letters ? Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) : Qt::Alignment(Qt::AlignLeft);
        break;
    }
    const int direction = rtl ? int(Qt::RightToLeft) : int(Qt::LeftToRight);
    QTextDocument* doc = document();
    if (font != m_font) {
        // The document is shared: another view may have set its font already, and setting it again lays the
        // whole text out again.
        QFont f = doc->defaultFont();
        if (f.pointSizeF() != font || f.letterSpacing() != 0) {
            f.setPointSizeF(font);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            doc->setDefaultFont(f);
        }
        setFont(f);
        m_font = font;
    }
    if (int(alignment) != m_alignment || direction != m_direction) {
        QTextOption option = doc->defaultTextOption();
        option.setAlignment(alignment);
        option.setTextDirection(Qt::LayoutDirection(direction));
        doc->setDefaultTextOption(option);
        setLayoutDirection(Qt::LayoutDirection(direction));
        m_alignment = int(alignment);
        m_direction = direction;
    }
    // The line height lives in the blocks' formats; a new block takes the format of the one it split from,
    // so only blocks that lack it are touched, outside the undo history.
    const qreal percent = std::round(line * 100);
    bool missing = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat format = b.blockFormat();
        if (format.lineHeightType() != QTextBlockFormat::ProportionalHeight || format.lineHeight() != percent
            || format.alignment() != alignment) {
            missing = true;
            break;
        }
    }
    m_line = line;
    if (!missing) {
        fitHeight();
        return;
    }
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    format.setAlignment(alignment);
    cursor.joinPreviousEditBlock();
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

void NoteTextEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    claimWidth();
    if (m_block)
        m_block->markFocused();
}

void NoteTextEdit::insertFromMimeData(const QMimeData* source)
{
    // Plain text only: pasted formatting would override the note style.
    if (source && source->hasText())
        textCursor().insertText(source->text());
}

// ---- saved drawing --------------------------------------------------------------------------------------

bool SavedDrawing::shows(const controllers::VisitBlock* block)
{
    return block && block->drawingPoints.isEmpty() && block->savedDrawingUrl && !block->savedDrawingUrl->isEmpty();
}

SavedDrawing::SavedDrawing(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
    const l10n::AppStrings& strings, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("savedDrawing"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    auto* header = new QHBoxLayout;
    auto* pen = new QLabel(this);
    pen->setPixmap(IconProvider::icon(QStringLiteral("draw"), QColor(), 18).pixmap(18, 18));
    header->addWidget(pen);
    auto* title = new QLabel(strings.handwritingNote(), this);
    title->setEnabled(false);
    header->addWidget(title, 1);
    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("savedDrawingDelete"));
    m_delete->setIcon(IconProvider::icon(QStringLiteral("close"), visit_block_body_detail::kRed, 18));
    m_delete->setToolTip(strings.delete_());
    m_delete->setFlat(true);
    header->addWidget(m_delete);
    column->addLayout(header);
    auto* picture
        = new RemoteImageView(block->savedDrawingUrl.value_or(QString()), RemoteImageView::Fit::contain, this);
    picture->setErrorText(strings.error());
    picture->setMinimumHeight(60);
    picture->setMaximumHeight(220);
    picture->setHeightForWidthMode(220);
    column->addWidget(picture);
    QPointer<controllers::VisitEditorController> editor(controller);
    QPointer<controllers::VisitBlock> target(block);
    connect(m_delete, &QPushButton::clicked, this, [editor, target] {
        if (editor && target)
            editor->clearSavedDrawing(target);
    });
}

// ---- body -----------------------------------------------------------------------------------------------

VisitBlockBody::VisitBlockBody(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
    const l10n::AppStrings& strings, VisitBlockBodyOptions options, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_block(block)
    , m_strings(strings)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("visitBlockBody"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    rebuild();
    connect(controller, &controllers::VisitEditorController::changed, this, [this] { follow(); });
    connect(&services::NoteStyleService::instance(), &services::NoteStyleService::changed, this, [this] {
        if (m_text)
            m_text->applyStyle();
    });
}

VisitBlockBody::~VisitBlockBody()
{
    unmountCanvas();
}

QString VisitBlockBody::shapeKey() const
{
    const controllers::VisitBlock* b = m_block;
    if (!b)
        return {};
    const bool drawing = m_options.handwritingOnly || b->drawMode;
    return QStringLiteral("%1|%2|%3|%4")
        .arg(b->carriesClinicForm())
        .arg(drawing)
        .arg(SavedDrawing::shows(b))
        .arg(drawing && !b->text().isEmpty());
}

void VisitBlockBody::follow()
{
    if (!m_block || !m_controller)
        return;
    if (shapeKey() != m_shape) {
        rebuild();
        return;
    }
    for (QPushButton* chip : std::as_const(m_chips))
        chip->setChecked(chip->property("kind").toInt() == int(m_block->imagingKind));
    if (m_form)
        m_form->setAnswers(*m_block->paper.form, m_block->formValues);
    if (m_text)
        m_text->applyStyle();
}

void VisitBlockBody::mountCanvas()
{
    QPointer<HandwritingCanvas> canvas(m_canvas);
    controllers::VisitBlock::MountedCanvas mounted;
    mounted.exportPoints = [canvas] { return canvas ? canvas->exportPoints() : QList<models::HandwritingPoint>(); };
    mounted.exportImage
        = [canvas]() -> std::optional<QByteArray> { return canvas ? canvas->exportImage() : std::nullopt; };
    m_block->canvas = mounted;
    m_block->canvasView = this;
    m_block->canvasPointCount = int(m_canvasPoints.size());
}

void VisitBlockBody::unmountCanvas()
{
    if (m_block && m_block->canvasView == this) {
        m_block->canvas.reset();
        m_block->canvasView = nullptr;
    }
}

void VisitBlockBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_canvas || !m_block || m_block->canvasView == this)
        return;
    // The view coming on screen is the one a save reads. Strokes made in another view meanwhile are the
    // block's, not this pad's: it starts again from them.
    if (!visit_block_body_detail::sameDrawing(m_block->drawingPoints, m_canvasPoints))
        rebuild();
    else
        mountCanvas();
}

void VisitBlockBody::rebuild()
{
    m_shape = shapeKey();
    unmountCanvas();
    m_text = nullptr;
    m_canvas = nullptr;
    m_form = nullptr;
    m_suggest = nullptr;
    m_saved = nullptr;
    m_chips.clear();
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_block || !m_controller)
        return;
    controllers::VisitBlock* block = m_block;
    const models::PaperType& paper = block->paper;
    if (block->carriesClinicForm()) {
        m_form = new FormSheet(*paper.form, block->formValues, m_options.expand, this);
        QPointer<controllers::VisitEditorController> editor(m_controller);
        QPointer<controllers::VisitBlock> target(block);
        connect(m_form, &FormSheet::answerChanged, this, [editor, target](const QString& key, const QString& value) {
            if (editor && target && target->formValues.value(key) != value)
                editor->setFormValue(target, key, value);
        });
        m_column->addWidget(m_form, m_options.expand ? 1 : 0);
        if (!m_options.expand)
            m_column->addStretch(1);
        return;
    }
    if (paper.content != models::PaperContent::handwriting && !m_options.handwritingOnly) {
        m_suggest = new SuggestField(m_controller, block, m_strings, nullptr, this);
        m_column->addWidget(m_suggest);
    }
    if (paper.itemType == models::VisitItemType::xray && Vertical::isDental()) {
        auto* strip = new QWidget;
        QLayout* chipsLayout = nullptr;
        if (m_options.expand) {
            auto* row = new QHBoxLayout(strip);
            row->setContentsMargins(0, 0, 0, 0);
            chipsLayout = row;
        } else {
            chipsLayout = new FlowLayout(strip, 6);
            chipsLayout->setContentsMargins(0, 0, 0, 0);
        }
        for (models::ImagingKind kind : { models::ImagingKind::periapical, models::ImagingKind::bitewing,
                 models::ImagingKind::panoramic, models::ImagingKind::cbct }) {
            auto* chip = new QPushButton(imagingKindLabel(m_strings, kind), strip);
            chip->setObjectName(QStringLiteral("imagingChip"));
            chip->setProperty("variant", QStringLiteral("outlined")); // the chosen kind is filled
            chip->setCheckable(true);
            chip->setChecked(kind == block->imagingKind);
            chip->setProperty("kind", int(kind));
            QPointer<controllers::VisitEditorController> editor(m_controller);
            QPointer<controllers::VisitBlock> target(block);
            connect(chip, &QPushButton::clicked, this, [editor, target, kind, chip] {
                chip->setChecked(true);
                if (editor && target)
                    editor->setImagingKind(target, kind);
            });
            chipsLayout->addWidget(chip);
            m_chips << chip;
        }
        if (m_options.expand) {
            static_cast<QHBoxLayout*>(chipsLayout)->addStretch(1);
            auto* scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll->setWidget(strip);
            scroll->setFixedHeight(strip->sizeHint().height() + 4);
            enableDragScroll(scroll);
            m_column->addWidget(scroll);
        } else {
            m_column->addWidget(strip);
        }
    }
    const bool drawing = m_options.handwritingOnly || block->drawMode;
    if (drawing) {
        if (SavedDrawing::shows(block)) {
            m_saved = new SavedDrawing(m_controller, block, m_strings, this);
            m_column->addWidget(m_saved);
        }
        m_canvas = new HandwritingCanvas(block->drawingPoints,
            { m_strings.handwritingPen(), m_strings.undoStroke(), m_strings.clearCanvas() }, this);
        if (!m_options.expand)
            m_canvas->setFixedHeight(400);
        m_column->addWidget(m_canvas, m_options.expand ? 1 : 0);
        m_canvasPoints = block->drawingPoints;
        QPointer<controllers::VisitEditorController> editor(m_controller);
        QPointer<controllers::VisitBlock> target(block);
        connect(m_canvas, &HandwritingCanvas::changed, this,
            [this, editor, target](const QList<models::HandwritingPoint>& points) {
                if (!editor || !target)
                    return;
                m_canvasPoints = points;
                mountCanvas(); // drawn on: the pad on screen
                editor->setDrawingPoints(target, points);
            });
        // Another view of the block (the hidden single-patient page) keeps the pad that is on screen.
        if (!block->canvas || isVisible())
            mountCanvas();
        if (!block->text().isEmpty()) {
            auto* text = new QLabel(block->text(), this);
            text->setObjectName(QStringLiteral("drawingText"));
            text->setWordWrap(true);
            text->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::infoInk.name()));
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            m_column->addWidget(text);
        }
        return;
    }
    const bool split = m_options.expand && SavedDrawing::shows(block);
    if (SavedDrawing::shows(block)) {
        m_saved = new SavedDrawing(m_controller, block, m_strings, this);
        if (split) {
            auto* scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(m_saved);
            m_column->addWidget(scroll, 1);
        } else {
            m_column->addWidget(m_saved);
        }
    }
    m_text = new NoteTextEdit(block, m_options.minLines, m_options.expand, this);
    m_text->setPlaceholderText(m_options.hintText);
    m_column->addWidget(m_text, m_options.expand ? 1 : 0);
    if (!m_options.expand)
        m_column->addStretch(1);
    if (m_options.autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        m_text->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace widgets
