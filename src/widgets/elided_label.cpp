/*
 * Keeps the whole text in m_full and hands QLabel either that or a shortened copy. A new text,
 * size, font or style, and being shown, lead to refit(), which measures the room and records the
 * outcome in a dynamic property that isElided() reads back. The width hints are measured from
 * m_full, so a shortened label still asks for its full width.
 */
#include "widgets/elided_label.h"

#include "widgets/reading_direction.h"

#include <QEvent>
#include <QFontMetrics>

namespace widgets {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    // An equal text still goes on while the label shows nothing, so constructing with an empty
    // text reaches refit() too.
    if (text == m_full && !this->text().isEmpty())
        return;
    m_full = text;
    updateGeometry();
    refit();
}

bool ElidedLabel::isElided() const
{
    return property(kTextElidedProperty).toBool();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_full) + 2 * margin() + m.left() + m.right() + 1, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A few letters and the ellipsis: the rest of the row keeps its room.
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int least = fm.horizontalAdvance(m_full.left(3) + QChar(0x2026)) + 2 * margin() + m.left() + m.right();
    // For a text of three letters or fewer the ellipsis would make the minimum wider than the text
    // itself, so the full width caps it.
    return QSize(std::min(least, sizeHint().width()), QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        refit();
    }
    if (event->type() == QEvent::ToolTipChange && !isElided())
        m_ownToolTip = toolTip();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    refit();
}

void ElidedLabel::refit()
{
    // Not laid out yet: whole (its text reads as given until it has a width of its own).
    if (!isVisible()) {
        setProperty(kTextElidedProperty, false);
        setText(m_full);
        return;
    }
    const QMargins m = contentsMargins();
    const int room = width() - 2 * margin() - m.left() - m.right();
    const QFontMetrics fm(font());
    const bool fits = fm.horizontalAdvance(m_full) <= room;
    const bool wasElided = isElided();
    // Set before the tooltip calls below: they come back through changeEvent(), which would
    // otherwise keep the whole text as the caller's own tooltip.
    setProperty(kTextElidedProperty, !fits);
    setText(fits ? m_full : fm.elidedText(m_full, Qt::ElideRight, room));
    if (!fits)
        setToolTip(m_full);
    else if (wasElided)
        setToolTip(m_ownToolTip);
}

} // namespace widgets
