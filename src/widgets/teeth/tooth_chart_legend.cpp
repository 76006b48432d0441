/*
 * Fills the key once, in the constructor: each entry of kAllToothStatuses but healthy gets a small
 * widget with a swatch and a name, and the flow layout places them. Colours and names come from
 * the same model functions that the chart's cells use, so key and chart agree.
 */
#include "widgets/teeth/tooth_chart_legend.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/tooth_labels.h"
#include "widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>

namespace widgets {

ToothChartLegend::ToothChartLegend(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toothChartLegend"));
    auto* flow = new FlowLayout(this, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (models::ToothStatus status : models::kAllToothStatuses) {
        if (status == models::ToothStatus::healthy)
            continue;
        // Swatch and label share one entry widget, so a line break can't part them.
        auto* entry = new QWidget(this);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* swatch = new QLabel(entry);
        swatch->setFixedSize(12, 12);
        QColor fill = models::toothStatusColor(status);
        // Alpha 0.85 becomes d9 in HexArgb form; the default form of name() would drop it from the
        // style sheet.
        fill.setAlphaF(0.85f);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 2px;")
                                  .arg(fill.name(QColor::HexArgb),
                                      AppColors::withOpacity(AppColors::onSurface, 0.3).name(QColor::HexArgb)));
        auto* label = new QLabel(models::toothStatusLabel(strings, status), entry);
        label->setObjectName(QStringLiteral("legendLabel"));
        label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                                 .arg(AppColors::mutedText.name(QColor::HexArgb)));
        row->addWidget(swatch);
        row->addWidget(label);
        flow->addWidget(entry);
    }
}

} // namespace widgets
