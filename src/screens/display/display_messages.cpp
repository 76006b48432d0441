/*
 * Shows one message at a time as an icon, a title and a body. The timer, through advance(), and
 * setMessages() both end in showCurrent(), which asks shown() for the message and updates only the
 * labels whose text differs. Icon and type sizes are set apart from this, in resizeEvent().
 */
#include "screens/display/display_messages.h"

#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace screens {

DisplayMessages::DisplayMessages(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_body(new QLabel(this))
{
    setObjectName(QStringLiteral("displayMessages"));
    m_title->setObjectName(QStringLiteral("displayMessageTitle"));
    m_body->setObjectName(QStringLiteral("displayMessageBody"));
    for (QLabel* label : { m_icon, m_title, m_body }) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    // fadeIn() animates these effects, so a label without one changes its text at once. Each label
    // owns its effect.
    for (QLabel* label : { m_title, m_body })
        label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_body);
    column->addStretch(1);
    connect(&m_timer, &QTimer::timeout, this, &DisplayMessages::advance);
    m_timer.start(kTickMs);
    // Fills the labels now instead of after the first tick; the list is still empty, so the
    // default text appears.
    showCurrent();
}

void DisplayMessages::setMessages(const QList<models::DisplayMessage>& messages)
{
    // Neither the counter nor the timer restarts, so the first message shown from a new list may
    // stay for less than a full tick.
    m_messages = messages;
    showCurrent();
}

void DisplayMessages::advance()
{
    ++m_tick;
    showCurrent();
}

models::DisplayMessage DisplayMessages::shown() const
{
    if (m_messages.isEmpty())
        return { m_strings.displayDefaultTitle(), m_strings.displayDefaultBody() };
    // The modulo keeps the index valid when the list shrinks: at tick 5, three messages give index
    // 2 and two give index 1. The empty check above prevents a division by zero.
    return m_messages.at(m_tick % m_messages.size());
}

QString DisplayMessages::titleText() const
{
    return m_title->text();
}

QString DisplayMessages::bodyText() const
{
    // isHidden() reads the label's own flag, so the answer also holds before the window is on
    // screen.
    return m_body->isHidden() ? QString() : m_body->text();
}

void DisplayMessages::showCurrent()
{
    const models::DisplayMessage message = shown();
    const QString title = message.title.trimmed();
    const QString body = message.body.trimmed();
    // Comparing the trimmed text keeps a single message, or a repeated title, from fading in again
    // at each tick.
    if (m_title->text() != title) {
        m_title->setText(title);
        fadeIn(m_title);
    }
    if (m_body->text() != body) {
        m_body->setText(body);
        fadeIn(m_body);
    }
    // A hidden label takes no room in the layout, so the icon and title are centred by themselves.
    m_body->setHidden(body.isEmpty());
}

void DisplayMessages::fadeIn(QLabel* label)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect());
    if (!effect)
        return;
    auto* fade = new QPropertyAnimation(effect, "opacity", label);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The animation deletes itself at its end; as a child of the label it also goes if the label
    // is destroyed mid-fade.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void DisplayMessages::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = std::max(80, height());
    // At a height of 300 the icon is 54 pixels, the title 33 and the body 21; at 100 all three
    // rest on their lower limits.
    const int iconSize = std::clamp(h * 18 / 100, 32, 96);
    m_icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("campaign"), QColor(255, 255, 255, 220), iconSize)
                          .pixmap(iconSize, iconSize));
    // Never below a size read across the room: on a narrow screen the panel is short, and its share of the
    // height gave the subtitle a few pixels.
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: %1px;")
                               .arg(std::clamp(h * 11 / 100, kSmallestTitlePixels, 52)));
    m_body->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200); font-size: %1px; line-height: 140%;")
                              .arg(std::clamp(h * 7 / 100, kSmallestBodyPixels, 34)));
}

} // namespace screens
