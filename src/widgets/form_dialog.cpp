#include "widgets/form_dialog.h"

#include "widgets/busy_button.h"
#include "widgets/stroke_room.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace widgets {

FormDialog::FormDialog(const QString& title, const QString& cancelText, const QString& actionText,
    Qt::LayoutDirection direction, Cancel cancel, QWidget* parent)
    : QDialog(parent)
    , m_rows(new QVBoxLayout)
    , m_action(new BusyButton(actionText, this))
    , m_cancel(new QPushButton(cancelText, this))
    , m_cancelRule(cancel)
{
    setLayoutDirection(direction);
    setWindowTitle(title);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in a field performs the action. Left to the toolkit, the default went to the first button after the
    // focus, Cancel (it follows the last field), and Enter threw the typed form away.
    m_cancel->setAutoDefault(false);
    m_action->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(titleLabel);
    column->addLayout(m_rows);
    column->addLayout(buttons);
}

// The buttons were made before the rows, so they led the Tab order and the action button took the first
// focus: typing went nowhere until Tab. Cancel goes after the last field (the order is a ring, so the action
// follows it), and the first field takes the focus.
void FormDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_arranged)
        return;
    m_arranged = true;
    // The order only moves between widgets that take the focus.
    QWidget* last = previousInFocusChain();
    while (last != this && !(last->focusPolicy() & Qt::TabFocus))
        last = last->previousInFocusChain();
    if (last != m_action && last != m_cancel && last != this)
        QWidget::setTabOrder(last, m_cancel);
    if (focusWidget() && focusWidget() != m_action && focusWidget() != m_cancel)
        return; // the form chose its own first field
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w != m_action && w != m_cancel && w->isVisibleTo(this) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FormDialog::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

QLabel* FormDialog::addHint(const QString& text)
{
    auto* hint = new QLabel(text, this);
    hint->setWordWrap(true);
    hint->setProperty("textStyle", QStringLiteral("hint"));
    giveStrokeRoom(hint);
    addRow(hint);
    return hint;
}

TextField* FormDialog::addField(const QString& label, bool hidden)
{
    auto* field = new TextField(label, this);
    if (hidden)
        field->edit()->setEchoMode(QLineEdit::Password);
    addRow(field);
    return field;
}

void FormDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_action->setBusy(busy);
    if (m_cancelRule == Cancel::DisabledWhileBusy)
        m_cancel->setEnabled(!busy);
}

} // namespace widgets
