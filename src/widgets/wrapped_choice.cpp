/*
 * Sets a button and its words side by side in a row, so that long words wrap while the button
 * keeps its mark. The label forwards a left click to the button and follows the button's enabled
 * state through an event filter; wrappedChoiceLabel() finds it again by its object name.
 */
#include "widgets/wrapped_choice.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace widgets {

namespace {

// The words of the choice: a press on them presses the button, and they look disabled with it.
class ChoiceWords : public QLabel {
public:
    ChoiceWords(const QString& text, QAbstractButton* button, QWidget* parent)
        : QLabel(text, parent)
        , m_button(button)
    {
        setObjectName(QStringLiteral("wrappedChoiceText"));
        setWordWrap(true);
        // The event filter reports later changes only, so the state at the start is copied here.
        setEnabled(button->isEnabled());
        button->installEventFilter(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_button->isEnabled()) {
            // click() does not move the keyboard focus, so it is moved here first.
            m_button->setFocus(Qt::MouseFocusReason);
            m_button->click();
        }
        QLabel::mouseReleaseEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_button && event->type() == QEvent::EnabledChange)
            setEnabled(m_button->isEnabled());
        return QLabel::eventFilter(watched, event);
    }

private:
    QAbstractButton* m_button;
};

} // namespace

QWidget* wrappedChoice(QAbstractButton* button, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    button->setParent(row);
    // Emptied so that the words are not drawn twice; the accessible name still gives them to
    // screen readers.
    button->setText(QString());
    button->setAccessibleName(text);
    line->addWidget(button, 0, Qt::AlignTop);
    line->addWidget(new ChoiceWords(text, button, row), 1);
    return row;
}

QLabel* wrappedChoiceLabel(const QWidget* row)
{
    return row ? row->findChild<QLabel*>(QStringLiteral("wrappedChoiceText")) : nullptr;
}

} // namespace widgets
