/*
 * Builds a row of formatting buttons for whichever block the editor currently treats as the typing
 * target, and throws the row away and builds it again when the editor or the shared note style
 * reports a change. Text commands go through a plain copy of the block's text and selection, while
 * size, spacing and alignment go through the editor's setters. Either way the caret is then put
 * back into the visible text field that shows the block. Enabled and selected states are fixed at
 * build time, but a press looks up its block afresh, so a handler never holds a block pointer from
 * an earlier build.
 */
#include "widgets/workspace/text_ribbon.h"

#include "branding/app_colors.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/note_style_service.h"
#include "utils/note_line_format.h"
#include "widgets/workspace/posted_action.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_group.h"
#include "widgets/workspace/ribbon_stack.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

namespace widgets {

namespace {

using LineOperation = void (*)(utils::TextFieldValue&);

// Bounds at which the size steps stop being offered: at 28 Bigger gets an empty handler, at 11
// Smaller does. They gate the buttons only; the reset and the value shown do not consult them.
constexpr double kMinSize = 11;
constexpr double kMaxSize = 28;
constexpr double kMinLines = 1.0;
constexpr double kMaxLines = 2.4;

// Applies an operation to the block by copying text and selection out, changing the copy and
// writing both back. A block without a selection is passed as -1 and -1, so the operation must
// accept a negative position.
void runOn(controllers::VisitBlock* block, const std::function<void(utils::TextFieldValue&)>& operation)
{
    const QTextCursor& at = block->selection;
    // Anchor and position are kept apart rather than sorted, so a selection made backwards stays
    // backwards. They are copied out before setText, because replacing a document's text can move
    // the cursors that live on it.
    utils::TextFieldValue field { block->text(), at.isNull() ? -1 : at.anchor(), at.isNull() ? -1 : at.position() };
    operation(field);
    block->setText(field.text);
    QTextCursor caret(block->document());
    // The operation may leave positions beyond the new text, and QTextCursor refuses those, so
    // both ends are clamped: with 5 characters left, 3 to 9 becomes 3 to 5. The anchor is placed
    // first, then the position is moved with KeepAnchor to restore the selection.
    if (field.selectionStart >= 0) {
        const int length = int(field.text.size());
        caret.setPosition(std::clamp(field.selectionStart, 0, length));
        caret.setPosition(std::clamp(field.selectionEnd, 0, length), QTextCursor::KeepAnchor);
    } else {
        caret.movePosition(QTextCursor::End);
    }
    // This only records the caret in the block; focusBlock is what shows it in a text field.
    block->selection = caret;
}

} // namespace

// The editor may be null: the ribbon then shows the values of the note style and its commands get
// empty handlers.
TextRibbon::TextRibbon(
    controllers::VisitEditorController* editor, const l10n::AppStrings& strings, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_strings(strings)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("textRibbon"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    if (editor)
        connect(editor, &controllers::VisitEditorController::changed, this, &TextRibbon::schedule);
    // The style service is followed as well because a block without its own size, spacing or
    // alignment shows values that come from the shared style.
    connect(&services::NoteStyleService::instance(), &services::NoteStyleService::changed, this, &TextRibbon::schedule);
    rebuild();
}

// Folds a burst of changes into one rebuild, queued for the event loop. Queuing also keeps the
// rebuild, which discards the buttons, out of the call that emitted the change. With the ribbon as
// context, the queued call is dropped if the ribbon is destroyed first.
void TextRibbon::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Finds the field by document identity, not by name or position: the first visible QTextEdit in
// the same window that shows the block's document. A null argument, such as a ribbon destroyed
// before the press ran, or no matching field, leaves focus where it is.
void TextRibbon::focusBlock(QWidget* within, controllers::VisitBlock* block)
{
    if (!within || !block)
        return;
    QTextDocument* document = block->document();
    for (QTextEdit* edit : within->window()->findChildren<QTextEdit*>()) {
        if (edit->document() == document && edit->isVisible()) {
            edit->setFocus(Qt::OtherFocusReason);
            // Setting the stored cursor is valid here only because the field shows the very
            // document the cursor belongs to.
            edit->setTextCursor(block->selection);
            return;
        }
    }
}

void TextRibbon::rebuild()
{
    // Cleared before the work, so a change that arrives during the rebuild can queue another.
    m_pending = false;
    // Unparenting a group takes its buttons out of findChildren at once, so lookups see only the
    // new row. Deletion is deferred because a discarded button may still be handling an event. The
    // closing stretch has no widget, so only its layout item is deleted.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const l10n::AppStrings& s = m_strings;
    const bool compact = m_compact;
    // Used only to decide states and values while building; handlers must not capture it, since
    // the block may be gone by the time of a press.
    controllers::VisitBlock* target = m_editor ? m_editor->typingBlock() : nullptr;
    const services::NoteStyleService& style = services::NoteStyleService::instance();
    // Guarded pointers, copied into the handlers, turn null if the editor or the ribbon is
    // destroyed before a handler runs.
    QPointer<controllers::VisitEditorController> editor(m_editor);
    QPointer<TextRibbon> self(this);

    const auto make = [compact](const QString& name, QString icon, QString label, std::function<void()> onTap) {
        RibbonButton::Options o;
        o.icon = std::move(icon);
        o.label = std::move(label);
        o.compact = compact;
        o.skipFocus = true;
        o.onTap = postedAction(std::move(onTap));
        auto* button = new RibbonButton(o);
        button->setObjectName(name);
        return button;
    };
    // A text command on the block that is the target at the moment of the press.
    const auto text = [&](LineOperation operation) -> std::function<void()> {
        if (!target)
            return {};
        return [editor, self, operation] {
            controllers::VisitBlock* block = editor ? editor->typingBlock() : nullptr;
            if (!block)
                return;
            runOn(block, operation);
            focusBlock(self, block);
        };
    };
    // The text is produced at the press, not at the build, so a date or time is the current one
    // even if the row has stood for hours. The flag chooses between a line of its own, as for the
    // divider, and insertion into the running text.
    const auto insert = [&](std::function<QString()> made, bool asLine) -> std::function<void()> {
        if (!target)
            return {};
        return [editor, self, made, asLine] {
            controllers::VisitBlock* block = editor ? editor->typingBlock() : nullptr;
            if (!block)
                return;
            const QString value = made();
            // Capturing by reference is fine here because runOn calls the operation before it
            // returns.
            runOn(block, [&](utils::TextFieldValue& field) {
                if (asLine)
                    utils::insertLine(field, value);
                else
                    utils::insertText(field, value);
            });
            focusBlock(self, block);
        };
    };
    // A style command: the editor's setter on the target of the moment, then the caret back.
    const auto styled = [&](bool enabled, std::function<void(controllers::VisitEditorController*,
                                                controllers::VisitBlock*)> apply) -> std::function<void()> {
        // An empty handler stands for a command that has no target or has reached its limit.
        if (!target || !enabled)
            return {};
        return [editor, self, apply] {
            controllers::VisitBlock* block = editor ? editor->typingBlock() : nullptr;
            if (!block)
                return;
            apply(editor, block);
            focusBlock(self, block);
        };
    };
    const auto stack = [compact](const QList<QWidget*>& items) -> QWidget* { return new RibbonStack(items, compact); };
    const auto group = [&](const QString& title, const QList<QWidget*>& items) {
        m_row->addWidget(new RibbonGroup(title, items, compact), 0, Qt::AlignTop);
    };

    // Lists.
    group(s.wsGroupLists(),
        { stack({ make(QStringLiteral("textBullets"), QStringLiteral("format_list_bulleted"), s.wsBullets(),
                      text(&utils::toggleBullets)),
              make(QStringLiteral("textNumbering"), QStringLiteral("format_list_numbered"), s.wsNumbering(),
                  text(&utils::toggleNumbers)) }),
            stack({ make(QStringLiteral("textIndent"), QStringLiteral("format_indent_increase"), s.wsIndent(),
                        text(&utils::indentLines)),
                make(QStringLiteral("textOutdent"), QStringLiteral("format_indent_decrease"), s.wsOutdent(),
                    text(&utils::outdentLines)) }) });

    // Size.
    const double size = target ? target->effectiveFontSize() : style.fontSize();
    // True only when the block stores its own size, not when it inherits one; the reset is offered
    // and drawn as selected in just that case.
    const bool ownSize = target && target->fontSize.has_value();
    // The full layout shows the size in whole numbers, so 13.5 reads as 14, while the steps still
    // work from the exact value. The compact layout shows the reset wording instead.
    RibbonButton* sizeReset = make(QStringLiteral("textSizeReset"), QStringLiteral("format_size"),
        compact ? s.wsNormalSpacing() : s.wsTextSize(int(std::lround(size))),
        styled(ownSize, [](auto* e, auto* b) { e->setBlockFontSize(b, std::nullopt); }));
    {
        // Tooltip and selected state are not parameters of make, so the options are read back,
        // extended and set again, which keeps the handler and icon already in them.
        RibbonButton::Options o = sizeReset->options();
        o.tooltip = s.wsNormalSpacing();
        o.selected = ownSize;
        sizeReset->setOptions(o);
    }
    // Steps start from the effective size read at this build, so the first press on a block that
    // inherits 14 stores 15 as the block's own size. The row has to be rebuilt after a change for
    // the next step to start from 15.
    group(s.wsGroupSize(),
        { stack({ make(QStringLiteral("textBigger"), QStringLiteral("text_increase"), s.wsBigger(),
                      styled(size < kMaxSize, [size](auto* e, auto* b) { e->setBlockFontSize(b, size + 1); })),
              make(QStringLiteral("textSmaller"), QStringLiteral("text_decrease"), s.wsSmaller(),
                  styled(size > kMinSize, [size](auto* e, auto* b) { e->setBlockFontSize(b, size - 1); })) }),
            stack({ sizeReset }) });

    // Spacing.
    const double lines = target ? target->effectiveLineHeight() : style.lineHeight();
    // Same scheme as the size: the effective value is shown, and only a stored one can be reset.
    // The label has two decimals, so 1.4 reads as 1.40.
    const bool ownLines = target && target->lineHeight.has_value();
    RibbonButton* linesReset = make(QStringLiteral("textSpacingReset"), QStringLiteral("format_line_spacing"),
        compact ? s.wsNormalSpacing() : s.wsLineSpacingAmount(QString::number(lines, 'f', 2)),
        styled(ownLines, [](auto* e, auto* b) { e->setBlockLineHeight(b, std::nullopt); }));
    {
        RibbonButton::Options o = linesReset->options();
        o.tooltip = s.wsNormalSpacing();
        o.selected = ownLines;
        linesReset->setOptions(o);
    }
    // Compared with a margin: a stored 2.4 may come back as 2.4000000000000004.
    group(s.wsGroupSpacing(),
        { stack({ make(QStringLiteral("textWider"), QStringLiteral("format_line_spacing"), s.wsLinesWider(),
                      styled(lines < kMaxLines - 1e-9,
                          [lines](auto* e, auto* b) { e->setBlockLineHeight(b, lines + 0.1); })),
              make(QStringLiteral("textTighter"), QStringLiteral("density_medium"), s.wsLinesTighter(),
                  styled(lines > kMinLines + 1e-9,
                      [lines](auto* e, auto* b) { e->setBlockLineHeight(b, lines - 0.1); })) }),
            stack({ linesReset }) });

    // Alignment.
    const services::NoteAlign align = target ? target->effectiveAlign() : style.align();
    const auto alignButton = [&](const QString& name, const QString& icon, const QString& label,
                                 services::NoteAlign value) {
        // On a block with its own alignment, say left, Automatic is stored as an explicit value
        // rather than clearing the override.
        RibbonButton* button = make(name, icon, label, styled(true, [value](auto* e, auto* b) {
            // Automatic on a block that follows the clinic's alignment stores nothing.
            if (value == services::NoteAlign::autoAlign && !b->align)
                e->setBlockAlign(b, std::nullopt);
            else
                e->setBlockAlign(b, value);
        }));
        RibbonButton::Options o = button->options();
        // Compares the effective alignment, so an inherited one is marked too, and without a
        // target the shared style's is.
        o.selected = align == value;
        button->setOptions(o);
        return button;
    };
    group(s.wsGroupAlign(),
        { stack({ alignButton(QStringLiteral("textAlignLeft"), QStringLiteral("format_align_left"), s.wsAlignLeft(),
                      services::NoteAlign::left),
              alignButton(QStringLiteral("textAlignCenter"), QStringLiteral("format_align_center"), s.wsAlignCenter(),
                  services::NoteAlign::center) }),
            stack({ alignButton(QStringLiteral("textAlignRight"), QStringLiteral("format_align_right"),
                        s.wsAlignRight(), services::NoteAlign::right),
                alignButton(QStringLiteral("textAlignAuto"), QStringLiteral("format_textdirection_l_to_r"),
                    s.wsAlignAuto(), services::NoteAlign::autoAlign) }) });

    // Letters.
    group(s.wsGroupCase(),
        { stack({ make(QStringLiteral("textUpper"), QStringLiteral("abc"), s.wsUpperCase(), text(&utils::toUpperCase)),
            make(QStringLiteral("textLower"), QStringLiteral("text_format"), s.wsLowerCase(),
                text(&utils::toLowerCase)) }) });

    // Insert: dates and times in Western digits whatever the language.
    group(s.wsGroupInsert(),
        { stack({ make(QStringLiteral("textDate"), QStringLiteral("calendar_today"), s.wsInsertDate(),
                      insert([] { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }, false)),
              make(QStringLiteral("textTime"), QStringLiteral("schedule"), s.wsInsertTime(),
                  insert([] { return QTime::currentTime().toString(QStringLiteral("HH:mm")); }, false)) }),
            stack({ make(QStringLiteral("textDivider"), QStringLiteral("horizontal_rule"), s.wsInsertLine(),
                insert([] { return QString(12, QChar(0x2014)); }, true)) }) });

    // The previous label was discarded with the old row, so the pointer must not outlive it; it
    // stays null with a target or in the compact layout.
    m_hint = nullptr;
    if (!target && !compact) {
        auto* hint = new QLabel(s.wsNothingToWriteOn());
        hint->setObjectName(QStringLiteral("textRibbonHint"));
        hint->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(AppColors::mutedText.name(QColor::HexArgb)));
        m_row->addWidget(hint, 0, Qt::AlignVCenter);
        m_hint = hint;
    }
    // Takes up the spare width so the groups stay packed at the leading edge.
    m_row->addStretch(1);
}

// Looks a button up by the object name given in make; null when there is none. The pointer is good
// only until the next rebuild, so it should not be kept.
RibbonButton* TextRibbon::button(const QString& name) const
{
    for (RibbonButton* b : buttons()) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

// The search is recursive, which it must be as the buttons sit inside stacks within groups. Asking
// the widget tree each time leaves no list to update on a rebuild.
QList<RibbonButton*> TextRibbon::buttons() const
{
    return findChildren<RibbonButton*>();
}

} // namespace widgets
