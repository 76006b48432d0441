/*
 * Shows a line edit with a label and an error line, and moves the label text between two places.
 * The label widget stores the text; updateLabel() shows it either there or as the edit's
 * placeholder. Typing reaches updateLabel() through textChanged, focus changes through the event
 * filter, and a new label through setLabel().
 */
#include "widgets/text_field.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace widgets {

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_error(new QLabel(this))
{
    m_label->setProperty("textStyle", QStringLiteral("fieldLabel"));
    m_error->setProperty("textStyle", QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->hide();
    // The floating label keeps its row while it is inside the field, so the form does not jump.
    QSizePolicy keepSpace = m_label->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_label->setSizePolicy(keepSpace);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_error);
    setFocusProxy(m_edit);

    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &TextField::updateLabel);
    // Comes last because it runs updateLabel(), which needs the label and the edit in place.
    setLabel(label);
}

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setText(const QString& text)
{
    m_edit->setText(text);
}

QString TextField::label() const
{
    return m_label->text();
}

void TextField::setLabel(const QString& label)
{
    m_label->setText(label);
    updateLabel();
}

void TextField::setErrorText(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    theme::AppTheme::setStyleProperty(m_edit, "error", !text.isEmpty());
}

QString TextField::errorText() const
{
    return m_error->text();
}

bool TextField::isLabelFloating() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

bool TextField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt moves the focus before it sends these events, so hasFocus() already gives the new state
    // in updateLabel(). The base class's answer is returned, so the edit still handles the event
    // itself.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateLabel();
    return QWidget::eventFilter(watched, event);
}

void TextField::updateLabel()
{
    const bool floating = isLabelFloating();
    // An empty label stays hidden even while the field has focus.
    m_label->setVisible(floating && !m_label->text().isEmpty());
    m_edit->setPlaceholderText(floating ? QString() : m_label->text());
    theme::AppTheme::setStyleProperty(m_label, "focused", m_edit->hasFocus());
}

} // namespace widgets
