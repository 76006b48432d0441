/*
 * Builds a card with a clickable header above one optional content widget and folds that content
 * in and out. A header click goes through the event filter to toggle(), which flips the flag, lets
 * showState() bring chevron and content in line with it, and then emits the signal. Replacing the
 * content runs showState() as well, so the new widget takes on the current fold without a signal.
 */
#include "widgets/workspace/workspace_palette.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace widgets {

WorkspacePalette::WorkspacePalette(
    const QString& title, const QString& icon, QWidget* content, bool initiallyOpen, QWidget* parent)
    : QWidget(parent)
    , m_open(initiallyOpen)
    , m_header(new QWidget(this))
    , m_title(new QLabel(title, m_header))
    , m_chevron(new QLabel(m_header))
    , m_content(content)
{
    setObjectName(QStringLiteral("workspacePalette"));
    // A plain QWidget subclass paints no stylesheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#workspacePalette { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* iconLabel = new QLabel(m_header);
    iconLabel->setPixmap(IconProvider::icon(icon, AppColors::primary, 18).pixmap(18, 18));
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // A narrow panel or a large text size wraps the title onto a second line: the whole title reads, never a
    // word cut by an ellipsis.
    m_title->setWordWrap(true);
    // Ignoring the text's own width keeps a long title from forcing the side panel wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(10, 6, 8, 6);
    head->setSpacing(6);
    head->addWidget(iconLabel);
    head->addWidget(m_title, 1);
    head->addWidget(m_chevron);
    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border drawn by the stylesheet.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(m_header);
    if (m_content) {
        m_content->setParent(this);
        column->addWidget(m_content);
    }
    showState();
}

void WorkspacePalette::toggle()
{
    m_open = !m_open;
    showState();
    // Emitted last, so a slot already finds isOpen() and the content's visibility changed.
    emit toggled(m_open);
}

void WorkspacePalette::setTitle(const QString& title)
{
    m_title->setText(title);
}

void WorkspacePalette::setContent(QWidget* content)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The old content is deleted at once, so pointers to it end here; null leaves the card with
    // only its header.
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        column->addWidget(m_content);
    }
    // Needed after setParent(), which hides a widget: without it new content would stay invisible
    // in an open card.
    showState();
}

void WorkspacePalette::showState()
{
    m_chevron->setPixmap(IconProvider::icon(
        m_open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), AppColors::onSurface, 18)
                             .pixmap(18, 18));
    if (m_content)
        m_content->setVisible(m_open);
}

bool WorkspacePalette::eventFilter(QObject* watched, QEvent* event)
{
    // Clicks on the labels arrive here too, because a plain QLabel ignores mouse events and they
    // pass up to the header.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace widgets
