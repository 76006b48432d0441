/*
 * Builds a card of label and value rows inside a scroll area that moves only sideways. The
 * constructor does all the work: it fills the grid, fixes the height to the finished card, and
 * then ties the horizontal bar to the caller's position table. The size hints return that fixed
 * height, so a layout gives the widget its full height and no vertical scrolling is needed.
 */
#include "widgets/reports/report_horizontal_metric_rows.h"

#include "branding/app_colors.h"
#include "widgets/drag_scroll.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

namespace widgets::reports {

// `positions` may be null, and then no position is kept. Otherwise the pointer stays in use for as
// long as the bar can move, so the table must outlive this widget.
ReportHorizontalMetricRows::ReportHorizontalMetricRows(const QList<std::pair<QString, QString>>& pairs,
                                                       const QString& key, QHash<QString, int>* positions,
                                                       bool narrow, QWidget* parent)
    : QScrollArea(parent), m_key(key)
{
    setObjectName(QStringLiteral("reportHorizontalMetricRows"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 5px; }"));
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("metricRowsCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#metricRowsCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(AppColors::cardBackground.name(QColor::HexArgb),
                                 AppColors::withOpacity(AppColors::divider, 0.5).name(QColor::HexArgb)));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(24, 8, 24, 8);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    QFont labelFont = font();
    labelFont.setPointSize(15);
    QFont valueFont = labelFont;
    valueFont.setBold(true);
    const int labelWidth = narrow ? 160 : 210;
    for (int row = 0; row < pairs.size(); ++row) {
        auto* label = new QLabel(card);
        label->setFont(labelFont);
        label->setFixedWidth(labelWidth);
        // Shortened with the same font and width the label is drawn with; the tooltip keeps the
        // whole text.
        label->setText(QFontMetrics(labelFont).elidedText(pairs.at(row).first, Qt::ElideRight, labelWidth));
        label->setToolTip(pairs.at(row).first);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(
            AppColors::mutedText.name(QColor::HexArgb)));
        auto* value = new QLabel(pairs.at(row).second, card);
        value->setFont(valueFont);
        // A value holding characters such as < is shown as written, not read as markup.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
    }
    // The empty third column takes the spare width, so values stay next to their labels.
    grid->setColumnStretch(2, 1);
    setWidget(card);
    enableDragScroll(this);
    // Comes after the rows are added, since the hint depends on them. The 5 is the scroll bar's
    // height from the style sheet above, the 8 extra room.
    setFixedHeight(card->sizeHint().height() + 5 + 8);

    if (positions) {
        const int start = positions->value(key, 0);
        QScrollBar* bar = horizontalScrollBar();
        // Until the card is laid out the bar's range is empty and a value set now would be clamped
        // to 0, so the restore waits for the first range change. It runs once, so later resizes
        // don't pull the reader back; a saved position past the new end is clamped to it.
        connect(bar, &QScrollBar::rangeChanged, this, [bar, start](int, int) { bar->setValue(start); },
                Qt::SingleShotConnection);
        connect(bar, &QScrollBar::valueChanged, this, [positions, key](int value) { positions->insert(key, value); });
    }
}

QSize ReportHorizontalMetricRows::sizeHint() const
{
    return {QScrollArea::sizeHint().width(), height()};
}

QSize ReportHorizontalMetricRows::minimumSizeHint() const
{
    return {100, height()};
}

} // namespace widgets::reports
