/*
 * Lays out a row of figures inside a scroll area without scroll bars, with a trailing text beside
 * it. Setting the stats, setting the trailing text and resizing all end in fit(), which decides
 * from scratch what is shown at the current width. It finds the cells and their labels by object
 * name, so makeQueueStatCell() and fit() must agree on those names.
 */
#include "widgets/desk/queue_status_bar.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "utils/readable_ink.h"
#include "widgets/drag_scroll.h"
#include "widgets/icon_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace widgets::desk {

namespace {

QWidget* makeQueueStatCell(const QueueStat& stat, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("queueStat"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(5);
    auto* icon = new QLabel(cell);
    icon->setPixmap(IconProvider::icon(stat.icon, stat.color, 14).pixmap(14, 14));
    auto* label = new QLabel(stat.label, cell);
    label->setObjectName(QStringLiteral("queueStatLabel"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(AppColors::mutedText.name(QColor::HexArgb))
                             .arg(theme::AppTheme::scaledPixels(11)));
    auto* value = new QLabel(stat.value, cell);
    value->setObjectName(QStringLiteral("queueStatValue"));
    // The icon takes the stat's colour as given, while the value text uses an ink derived from it
    // for the bar's background.
    value->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(utils::readableInk(stat.color, AppColors::workspaceCard).name())
                             .arg(theme::AppTheme::scaledPixels(12)));
    auto* line = new QFrame(cell);
    line->setFixedSize(1, 16);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::divider.name()));
    row->addWidget(icon);
    row->addWidget(label);
    row->addWidget(value);
    row->addSpacing(5);
    row->addWidget(line);
    return cell;
}

} // namespace

QueueStatusBar::QueueStatusBar(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
    , m_trailing(new QLabel(this))
{
    setObjectName(QStringLiteral("queueStatusBar"));
    setFixedHeight(kHeight);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row->setObjectName(QStringLiteral("queueStatusRow"));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, #queueStatusRow { background: %1;"
                                           " border: none; }")
                                .arg(AppColors::workspaceCard.name()));
    m_row->setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addStretch(1);
    // m_row was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_row);
    enableDragScroll(m_scroll);
    m_trailing->setObjectName(QStringLiteral("queueStatusTrailing"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(8);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_trailing);
    // Must come after the layout is set, because it ends in fit(), which reads layout().
    setTrailing(QString());
}

void QueueStatusBar::setStats(const QList<QueueStat>& stats)
{
    m_stats = stats;
    // The stretch at the end is an item too, with a null widget that delete accepts. It is removed
    // with the cells, so it has to be added again after the new ones.
    while (m_rowLayout->count() > 0) {
        QLayoutItem* item = m_rowLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const QueueStat& stat : stats)
        m_rowLayout->addWidget(makeQueueStatCell(stat, m_row));
    m_rowLayout->addStretch(1);
    fit();
}

void QueueStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

// Starts by undoing its earlier cuts, so labels and trailing text come back when the bar widens.
// Then it hides labels one by one from the first stat on, measuring again after each, and drops
// the trailing text only if that was not enough.
void QueueStatusBar::fit()
{
    const QList<QWidget*> cells = m_row->findChildren<QWidget*>(QStringLiteral("queueStat"), Qt::FindDirectChildrenOnly);
    QList<QLabel*> labels;
    for (QWidget* cell : cells) {
        auto* label = cell->findChild<QLabel*>(QStringLiteral("queueStatLabel"));
        label->setVisible(true);
        cell->setToolTip(QString());
        labels.append(label);
    }
    m_trailing->setVisible(!m_trailing->text().isEmpty());
    // Measured with the fonts the style sheets give.
    m_row->ensurePolished();
    m_trailing->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    // With 400 pixels of width, the 12-pixel end margin, an 80-pixel trailing text and 8 of
    // spacing, 300 remain for the cells. A hidden trailing text costs neither its width nor the
    // spacing.
    const auto room = [this, &margins] {
        const int trailing = m_trailing->isVisible() ? m_trailing->sizeHint().width() + layout()->spacing() : 0;
        return width() - margins.left() - margins.right() - trailing;
    };
    // The row has no margins or spacing of its own, so the cells' minimum widths add up to its
    // full need. Invalidating drops the cached size, so a label just hidden no longer counts.
    // Cells of 120, 110 and 100 need 330; hiding a 40-pixel label also frees its 5 of spacing, and
    // 285 fits into 300.
    const auto need = [&cells] {
        int sum = 0;
        for (QWidget* cell : cells) {
            cell->layout()->invalidate();
            sum += cell->layout()->minimumSize().width();
        }
        return sum;
    };
    // At the largest text size in a small window the last label goes too: the values stay, each with its label
    // as the tooltip.
    for (int i = 0; i < labels.size() && need() > room(); ++i) {
        labels.at(i)->setVisible(false);
        cells.at(i)->setToolTip(labels.at(i)->text());
    }
    if (need() > room())
        m_trailing->setVisible(false);
}

void QueueStatusBar::setTrailing(const QString& text, const QColor& color)
{
    m_trailing->setText(text);
    const QColor ink = color.isValid() ? color : AppColors::mutedText;
    m_trailing->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                                  .arg(ink.name(QColor::HexArgb))
                                  .arg(theme::AppTheme::scaledPixels(12)));
    fit();
}

// Read from m_stats and not from the widgets, so a label hidden by fit() is still reported.
QList<QPair<QString, QString>> QueueStatusBar::shownStats() const
{
    QList<QPair<QString, QString>> shown;
    for (const QueueStat& stat : m_stats)
        shown.append({stat.label, stat.value});
    return shown;
}

// Fills what the scroll area does not cover, such as the end margin and the ground behind the
// trailing text, in the same colour as the row.
void QueueStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::workspaceCard);
}

} // namespace widgets::desk
