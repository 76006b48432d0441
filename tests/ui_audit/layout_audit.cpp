/*
 * Walks the widget tree of one window and gathers layout faults: texts that don't fit, widgets
 * outside their parent, content hidden sideways and wrong reading direction. auditWindow() makes
 * sure there is a picture of the window and hands it to a Walker, which checks the window itself,
 * then goes down through its shown children. Each widget passes through the Walker's own checks
 * and the rules from audit_rules.h; they append to one fault list, so the order of faults follows
 * the walk. Text checks measure with the widget's own font and style and compare that with the
 * room it has. describe() and kindName() turn a fault into words for a report.
 */
#include "ui_audit/layout_audit.h"

#include "ui_audit/audit_rules.h"

#include "utils/text_direction.h"
#include "widgets/reading_direction.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace uiaudit {

namespace {

// A need is a fault only when it exceeds the room by more than this: a text of 102 px in 100 px
// passes, one of 103 px is reported.
constexpr int kSlack = 2; // rounding of text widths and layouts

// Shortens a widget's text for a report: line breaks and runs of spaces become single spaces, so
// the description stays on one line.
QString shown(const QString& text)
{
    QString t = text.simplified();
    // A text of 41 characters or more becomes its first 39 and an ellipsis, 40 in total; one of
    // exactly 40 stays whole.
    return t.size() > 40 ? t.left(39) + QChar(0x2026) : t;
}

// The text as it was set, with a button's "&" marks and a label's markup still in it. It serves to
// recognise a widget in a report, not to measure it.
QString ownText(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return {};
}

// The text a button draws: "&&" is one ampersand, a single "&" marks the shortcut and is not drawn.
QString drawnText(QString text)
{
    // The pairs must be set aside before single marks are removed, or both signs of a pair would
    // go. "Save && &Exit" keeps a placeholder for the pair, loses the mark before "Exit", and ends
    // as "Save & Exit".
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

// Width in pixels of the longest line, since a text with line breaks needs only as much width as
// that line. An empty text gives 0.
int widestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// How many pixels a word-wrapped plain label's drawn lines reach past its sides. The toolkit breaks lines by the
// letters' advances, and a letter's stroke can reach beyond its advance (the tail of a final و at the left end of
// a full right-to-left line): the label cuts what lies outside. Drawn here as the label draws it, with room
// around.
int inkPastTheSides(const QLabel* label)
{
    const int m = label->margin();
    const QRect inside = label->contentsRect().adjusted(m, m, -m, -m);
    // With no room there is nothing to draw. A label with a positive indent is left out, because
    // the drawing below doesn't shift the text by an indent.
    if (inside.width() <= 0 || inside.height() <= 0 || label->indent() > 0)
        return 0;
    // Blank columns on both sides of the text area catch the ink that reaches past it; on an image
    // as wide as the text area that ink would be lost.
    constexpr int room = 40;
    QImage image(inside.width() + 2 * room, inside.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(label->font());
    painter.setPen(Qt::black);
    painter.setLayoutDirection(label->layoutDirection());
    // In a right-to-left label AlignLeft means the right side. This resolves it to the side
    // actually used, so the text is drawn against the same edge as in the label.
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    painter.drawText(QRect(room, 0, inside.width(), inside.height()), int(align) | Qt::TextWordWrap, label->text());
    painter.end();
    // The label's own sides: its contents margins give the text room to reach into.
    const int leftEdge = room - inside.left();
    // Both edges are in the image's columns. With the text area starting 4 px inside a label 100
    // px wide, the label spans columns 36 to 135: ink in column 33 is 3 px past the left side, ink
    // in column 137 is 2 px past the right.
    const int rightEdge = leftEdge + label->width();
    int past = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only dark pixels count as ink; the pale fringe of smoothed letters would otherwise
            // add to the reach.
            if (qGray(line[x]) >= 160)
                continue;
            if (x < leftEdge)
                past = std::max(past, leftEdge - x);
            else if (x >= rightEdge)
                past = std::max(past, x - rightEdge + 1);
        }
    }
    return past;
}

// Follows the label's own choice: with AutoText it is the text that decides whether it is taken as
// markup. Rich text can't be measured with plain font metrics, so the callers treat it apart.
bool isRich(const QLabel* label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Complex widgets of the toolkit draw and place their own insides; the audit looks at them as one widget.
bool ownsItsInsides(const QWidget* w)
{
    // visit() doesn't go into these widgets and checkSize() skips them, but they still get the
    // other checks themselves.
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QCalendarWidget*>(w) || qobject_cast<const QTabBar*>(w)
        || qobject_cast<const QScrollBar*>(w);
}

// The scrolled content of a scroll area may be larger than what shows of it.
bool isScrolledContent(const QWidget* w)
{
    // The content's parent is the viewport and the viewport's parent is the area, hence two steps
    // up. Comparing with viewport() keeps out other widgets nested at the same depth. Widgets
    // deeper inside the content give false and are held to their own parents.
    const QWidget* parent = w->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// Serves for one run: the faults collect in a member that is not cleared, so a second run() would
// repeat the first one's. It borrows the window and the picture, which must both outlive run().
class Walker {
public:
    Walker(QWidget* window, bool rightToLeft, const QImage* shot)
        : m_window(window)
        , m_rtl(rightToLeft)
        , m_shot(shot)
    {
    }

    // The window gets only the checks named here, because visit() starts with its children and
    // never passes the window itself to check().
    QList<Fault> run()
    {
        if (m_rtl && m_window->layoutDirection() != Qt::RightToLeft)
            add(FaultKind::wrongDirection, m_window, QStringLiteral("the window lays out left to right"));
        checkSize(m_window);
        checkWindowTitle(m_window, RuleScope { m_window, m_rtl, m_shot }, m_faults);
        visit(m_window);
        return m_faults;
    }

private:
    void add(FaultKind kind, const QWidget* w, const QString& detail) { m_faults.append({kind, describe(w), detail}); }

    void visit(QWidget* w)
    {
        for (QObject* child : w->children()) {
            auto* cw = qobject_cast<QWidget*>(child);
            // Child dialogs and other windows are skipped, as they are audited by a call of their
            // own, if at all. A hidden or empty widget is skipped with everything inside it.
            if (!cw || cw->isWindow() || !cw->isVisible() || cw->width() <= 0 || cw->height() <= 0)
                continue;
            // The parent is checked before its children, so its faults come first in the list.
            check(cw);
            if (!ownsItsInsides(cw))
                visit(cw);
        }
    }

    // Runs every per-widget check on one widget. The checks don't stop one another, except for the
    // strip rule, so one widget can add several faults.
    void check(QWidget* w)
    {
        const RuleScope scope { m_window, m_rtl, m_shot };
        checkText(w);
        checkInside(w);
        checkSize(w);
        // When the strip rule returns true the two sideways checks are left out, so the same
        // overflow is not judged by them as well.
        if (!checkStrip(w, scope, m_faults)) {
            checkScrollRow(w);
            checkSideways(w);
        }
        checkDirection(w);
        checkWholeRows(w, scope, m_faults);
        checkGridUnderHeader(w, scope, m_faults);
        checkMessageInSight(w, scope, m_faults);
        checkLastParagraphWhole(w, scope, m_faults);
        checkFieldDirection(w, scope, m_faults);
        checkParagraphDirection(w, scope, m_faults);
        checkLatinWords(w, scope, m_faults);
        checkIconOnItsButton(w, scope, m_faults);
        checkBoxSeen(w, scope, m_faults);
        checkContrast(w, scope, m_faults);
        checkAmountRuns(w, scope, m_faults);
    }

    // Takes first what the widget says of its own painting, through its properties, then measures
    // by type: an empty field's hint, a label, a button. Other widgets pass unmeasured.
    void checkText(QWidget* w)
    {
        if (w->property(widgets::kTextCutProperty).toBool())
            add(FaultKind::cutText, w, QStringLiteral("a text it paints whole had to be cut"));
        // A widget that shortens its own text is not measured any further. Only on a button is the
        // shortening itself a fault.
        if (w->property(widgets::kTextElidedProperty).toBool()) {
            if (qobject_cast<QAbstractButton*>(w))
                add(FaultKind::elidedButton, w, QStringLiteral("the button's label is cut with an ellipsis"));
            return;
        }
        if (auto* field = qobject_cast<QLineEdit*>(w)) {
            checkHint(field);
            return;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                return;
            // A wrapped label has its width given and runs out of height, so the height for that
            // width is asked first. Only if that fits is the ink of a plain text examined, where 1
            // px past the side is tolerated. Rich text without wrapping is judged by the width of
            // its size hint.
            if (label->wordWrap() || isRich(label)) {
                const int need = label->wordWrap() ? label->heightForWidth(label->width()) : 0;
                if (label->wordWrap() && need > label->height() + kSlack)
                    add(FaultKind::cutText, w, QStringLiteral("needs %1 px high, has %2").arg(need).arg(label->height()));
                else if (const int past = label->wordWrap() && !isRich(label) ? inkPastTheSides(label) : 0; past > 1)
                    add(FaultKind::cutText, w, QStringLiteral("a line reaches %1 px past its side").arg(past));
                else if (!label->wordWrap() && label->sizeHint().width() > label->width() + kSlack)
                    add(FaultKind::cutText, w,
                        QStringLiteral("needs %1 px, has %2").arg(label->sizeHint().width()).arg(label->width()));
                return;
            }
            const QMargins m = label->contentsMargins();
            // An indent that was not set is negative and counts as 0. A text of 80 px with a
            // margin of 4 and contents margins of 2 on each side needs 92 px: a label 90 px wide
            // passes, one of 89 is reported.
            const int need = widestLine(label->fontMetrics(), label->text()) + 2 * label->margin()
                + std::max(0, label->indent()) + m.left() + m.right();
            if (need > label->width() + kSlack)
                add(FaultKind::cutText, w, QStringLiteral("needs %1 px, has %2").arg(need).arg(label->width()));
            return;
        }
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || button->text().isEmpty())
            return;
        const QString text = drawnText(button->text());
        const int textWidth = widestLine(button->fontMetrics(), text);
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            // The style is asked with the button's real font, icon and flatness, because the frame
            // and padding it takes from the contents depend on them.
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = text;
            opt.icon = push->icon();
            opt.iconSize = push->iconSize();
            if (push->isFlat())
                opt.features |= QStyleOptionButton::Flat;
            const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
            // The icon's width plus 4 px is added to the text: 60 px of text with a 16 px icon
            // needs 80, so contents of 77 px are reported and 78 pass.
            const int iconWidth = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            const int need = textWidth + iconWidth;
            if (need > contents.width() + kSlack)
                add(FaultKind::cutText, w, QStringLiteral("needs %1 px, has %2").arg(need).arg(contents.width()));
            return;
        }
        if (qobject_cast<QToolButton*>(button) || qobject_cast<QCheckBox*>(button)
            || qobject_cast<QRadioButton*>(button)) {
            // The size hint already includes the indicator or icon beside the text, so it is
            // compared with the full width of the button rather than with a contents rectangle.
            const int need = button->sizeHint().width();
            if (need > button->width() + kSlack)
                add(FaultKind::cutText, w, QStringLiteral("needs %1 px, has %2").arg(need).arg(button->width()));
        }
    }

    // An empty field's hint says what goes in it: cut, it no longer does. The room is the field's text area less
    // its icons (the buttons a field places at its sides) and the two pixels a field keeps at each end.
    void checkHint(QLineEdit* field)
    {
        // A hint shows only while the field is empty; with text in it there is no hint to cut.
        if (!field->text().isEmpty() || field->placeholderText().isEmpty())
            return;
        QStyleOptionFrame opt;
        opt.initFrom(field);
        opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
        QRect room = field->style()
                         ->subElementRect(QStyle::SE_LineEditContents, &opt, field)
                         .marginsRemoved(field->textMargins());
        for (const QObject* child : field->children()) {
            const auto* side = qobject_cast<const QToolButton*>(child);
            if (!side || !side->isVisibleTo(field))
                continue;
            // A button in the left half moves the left edge of the room inwards, one in the right
            // half the right edge. With room from 4 to 195 and a button at 172 in a field 200 px
            // wide, the room ends at 171: 168 px, of which 164 are left for the hint.
            if (side->geometry().center().x() < field->width() / 2)
                room.setLeft(std::max(room.left(), side->geometry().right() + 1));
            else
                room.setRight(std::min(room.right(), side->geometry().left() - 1));
        }
        const int has = room.width() - 2 * 2;
        const int need = field->fontMetrics().horizontalAdvance(field->placeholderText());
        if (need > has + kSlack)
            add(FaultKind::cutText, field, QStringLiteral("hint needs %1 px, has %2").arg(need).arg(has));
    }

    void checkInside(QWidget* w)
    {
        // An area's direct children, such as the viewport and scroll bars, are placed by the area
        // itself, and scrolled content may be larger than its viewport. Neither is held to its
        // parent's bounds.
        const QWidget* parent = w->parentWidget();
        if (!parent || isScrolledContent(w) || qobject_cast<const QAbstractScrollArea*>(parent))
            return;
        const QRect inParent = w->geometry();
        const QRect room = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
        if (!room.contains(inParent))
            add(FaultKind::outside, w,
                QStringLiteral("at %1,%2 %3x%4 in %5x%6")
                    .arg(inParent.x()).arg(inParent.y()).arg(inParent.width()).arg(inParent.height())
                    .arg(parent->width()).arg(parent->height()));
    }

    // Compares the minimum size the layout asks for, margins included, with the size the widget
    // got. Called for the window from run() and for the other widgets from check().
    void checkSize(QWidget* w)
    {
        const QLayout* layout = w->layout();
        if (!layout || ownsItsInsides(w))
            return;
        // A scroll area is made to be smaller than what it holds: a layout holding one tells nothing.
        for (int i = 0; i < layout->count(); ++i) {
            // Tables, lists and text editors are scroll areas too, so a layout holding one
            // directly is also passed over. An item that is a nested layout has no widget, and the
            // cast of null gives null.
            if (qobject_cast<QAbstractScrollArea*>(layout->itemAt(i)->widget()))
                return;
        }
        const QSize need = layout->totalMinimumSize();
        if (need.width() > w->width() + kSlack || need.height() > w->height() + kSlack)
            add(FaultKind::tooSmall, w,
                QStringLiteral("content needs %1x%2, has %3x%4")
                    .arg(need.width()).arg(need.height()).arg(w->width()).arg(w->height()));
    }

    // A sideways scroll bar is moved by no mouse wheel: what it hides is as good as gone. (Strips without a
    // bar are the strip rule's.)
    void checkScrollRow(QWidget* w)
    {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || area->horizontalScrollBar()->maximum() <= 0)
            return;
        const QWidget* viewport = area->viewport();
        const QRect seen = viewport->rect();
        // The search goes down through all levels of the content, so buttons inside nested panels
        // are found too.
        for (QAbstractButton* button : viewport->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            // The button's position is mapped into the viewport because its own coordinates are
            // relative to its direct parent. A partly hidden button counts too: one 80 px wide at
            // 260 in a viewport of 300 ends past the side.
            const QRect at(button->mapTo(viewport, QPoint(0, 0)), button->size());
            if (!seen.contains(at))
                add(FaultKind::scrollOnlyAction, button, QStringLiteral("reachable only by the sideways scroll bar"));
        }
    }

    // Columns of a table or list past its side are hidden behind a bar no wheel moves; content past the edge
    // of a scroll area that shows no sideways bar is not reachable at all.
    void checkSideways(QWidget* w)
    {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || area->horizontalScrollBar()->maximum() <= 0)
            return;
        // The bar's maximum is how far the content can be moved, and it is kept even when the
        // policy hides the bar. A plain scroll area whose bar may show is not reported here;
        // checkScrollRow() looks at its buttons instead.
        if (qobject_cast<QAbstractItemView*>(area))
            add(FaultKind::hiddenSideways, w,
                QStringLiteral("%1 px of its rows lie past its side").arg(area->horizontalScrollBar()->maximum()));
        else if (auto* scroll = qobject_cast<QScrollArea*>(area);
                 scroll && scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            add(FaultKind::hiddenSideways, w,
                QStringLiteral("%1 px of its content lie past its edge with no scroll bar")
                    .arg(area->horizontalScrollBar()->maximum()));
    }

    void checkDirection(QWidget* w)
    {
        // It is the presence of the property that marks a field as left to right on purpose; its
        // value is not looked at.
        if (!m_rtl || w->property(widgets::kLeftToRightFieldProperty).isValid())
            return;
        const QWidget* parent = w->parentWidget();
        // Only a direction set on the widget itself counts, not an inherited one, and only where
        // the parent runs the other way. A left-to-right panel therefore gives one fault at its
        // top instead of one for each child that inherits from it.
        if (w->testAttribute(Qt::WA_SetLayoutDirection) && w->layoutDirection() == Qt::LeftToRight && parent
            && parent->layoutDirection() == Qt::RightToLeft && !parent->property(widgets::kLeftToRightFieldProperty).isValid()) {
            add(FaultKind::wrongDirection, w, QStringLiteral("left to right in a right-to-left window"));
            return;
        }
        // A label decides its direction by its first strong letter: a sentence that starts with a Latin word
        // would read in left-to-right word order.
        if (auto* label = qobject_cast<QLabel*>(w); label && !isRich(label) && label->layoutDirection() == Qt::RightToLeft) {
            const QString text = label->text();
            // isRightToLeft() goes by the first strong letter, so it is false for an Arabic
            // sentence that opens with a Latin product name.
            if (utils::isRtlText(text) && !text.isRightToLeft())
                add(FaultKind::wrongDirection, w, QStringLiteral("a right-to-left sentence laid out left to right"));
        }
    }

    QWidget* m_window;
    bool m_rtl;
    const QImage* m_shot;
    QList<Fault> m_faults;
};

} // namespace

// A new FaultKind needs its case here; a value without one falls through the switch and gets an
// empty name.
QString kindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::cutText:
        return QStringLiteral("cut text");
    case FaultKind::elidedButton:
        return QStringLiteral("elided button");
    case FaultKind::outside:
        return QStringLiteral("outside its parent");
    case FaultKind::tooSmall:
        return QStringLiteral("smaller than its content");
    case FaultKind::scrollOnlyAction:
        return QStringLiteral("action behind a scroll bar");
    case FaultKind::wrongDirection:
        return QStringLiteral("wrong direction");
    case FaultKind::hiddenSideways:
        return QStringLiteral("hidden sideways");
    case FaultKind::misalignedGrid:
        return QStringLiteral("grid off its header");
    case FaultKind::stripArrows:
        return QStringLiteral("strip not moved by its arrows");
    case FaultKind::hiddenMessage:
        return QStringLiteral("message out of sight");
    case FaultKind::latinText:
        return QStringLiteral("Latin text");
    case FaultKind::unseenIcon:
        return QStringLiteral("mark not seen");
    case FaultKind::lowContrast:
        return QStringLiteral("low contrast");
    case FaultKind::movedButton:
        return QStringLiteral("button moves while typing");
    case FaultKind::halfShown:
        return QStringLiteral("half-shown strip item");
    case FaultKind::foreignTitle:
        return QStringLiteral("title in another language");
    case FaultKind::reversedAmount:
        return QStringLiteral("amount read backwards");
    case FaultKind::unseenFocus:
        return QStringLiteral("focus not seen");
    }
    return {};
}

// Names a widget by its place: up to four levels, outermost first, ending with the widget itself
// and stopping at its window. A button may read as: QDialog#editor > QFrame#bar > QPushButton#save
// "Save".
QString describe(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w && path.size() < 4; w = w->parentWidget()) {
        QString part = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            part += QLatin1Char('#') + w->objectName();
        // Only the widget itself is quoted with its text; its parents are given by class and
        // object name.
        if (w == widget && !ownText(w).isEmpty())
            part += QStringLiteral(" \"") + shown(ownText(w)) + QLatin1Char('"');
        path.prepend(part);
        if (w->isWindow())
            break;
    }
    return path.join(QStringLiteral(" > "));
}

// The window must be shown when this is called: children of a hidden window are not visible, and
// visit() would pass over them all.
QList<Fault> auditWindow(QWidget* window, bool rightToLeft, const QImage* shot)
{
    if (shot)
        return Walker(window, rightToLeft, shot).run();
    // Without a picture from the caller the window is painted into one here. It is a local
    // variable, which is enough because run() finishes and returns its list before the picture
    // goes.
    const QImage painted = window->grab().toImage();
    return Walker(window, rightToLeft, &painted).run();
}

} // namespace uiaudit
