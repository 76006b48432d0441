/*
 * Provides a two-segment switch that yields a models::Dentition and a column of two charts that
 * displays one. A click on a segment ends in segmentToggled(), which turns the checked states into
 * a dentition and emits dentitionChosen(); calling setDentition() emits nothing. The two widgets
 * are not connected to each other here, so their owner carries the value across. Both charts exist
 * from the start and are only shown or hidden, and their taps leave through one toothTapped()
 * signal.
 */
#include "widgets/teeth/dentition_charts.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/teeth/tooth_chart_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

ArchChoice::ArchChoice(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_permanent(new QPushButton(strings.permanentTeeth(), this))
    , m_primary(new QPushButton(strings.primaryTeeth(), this))
{
    setObjectName(QStringLiteral("archChoice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // %3 and %4 take a corner, not a side: "top-left" yields border-top-left-radius. Each segment
    // rounds just its two outer corners, so the pair reads as one control.
    const QString segment = QStringLiteral(
        "QPushButton { border: 1px solid %1; padding: 4px 12px; background: transparent; color: %2; min-height: 22px;"
        " border-%3-radius: 12px; border-%4-radius: 12px; }"
        "QPushButton:checked { background: %5; font-weight: 600; }");
    const QString border = AppColors::withOpacity(AppColors::onSurface, 0.3).name(QColor::HexArgb);
    const QString checked = AppColors::withOpacity(AppColors::primary, 0.14).name(QColor::HexArgb);
    // Style sheet corners are physical sides and do not mirror with the layout. In a right-to-left
    // row the permanent segment stands on the right, so its rounded corners have to be swapped by
    // hand.
    const bool rtl = strings.direction() == Qt::RightToLeft;
    const QString first = rtl ? QStringLiteral("right") : QStringLiteral("left");
    const QString last = rtl ? QStringLiteral("left") : QStringLiteral("right");
    m_permanent->setObjectName(QStringLiteral("archPermanent"));
    m_primary->setObjectName(QStringLiteral("archPrimary"));
    m_permanent->setStyleSheet(segment.arg(border, AppColors::onSurface.name(), QStringLiteral("top-") + first,
        QStringLiteral("bottom-") + first, checked));
    m_primary->setStyleSheet(segment.arg(
        border, AppColors::onSurface.name(), QStringLiteral("top-") + last, QStringLiteral("bottom-") + last, checked));
    for (QPushButton* b : { m_permanent, m_primary }) {
        b->setCheckable(true);
        row->addWidget(b);
        // Uses clicked, which setChecked() does not emit, so setDentition() can update the
        // segments without coming back into segmentToggled().
        connect(b, &QPushButton::clicked, this, [this] { segmentToggled(); });
    }
    setDentition(models::Dentition::both);
}

void ArchChoice::setDentition(models::Dentition dentition)
{
    m_dentition = dentition;
    m_permanent->setChecked(models::showsPermanent(dentition));
    m_primary->setChecked(models::showsPrimary(dentition));
}

// The segments stay enabled and keep their normal look; the flag is consulted when a click
// arrives.
void ArchChoice::setInteractive(bool interactive)
{
    m_interactive = interactive;
}

void ArchChoice::segmentToggled()
{
    // Qt has already flipped the segment by the time the click is reported, so a read-only view
    // must put the stored state back.
    if (!m_interactive) {
        setDentition(m_dentition);
        return;
    }
    QSet<models::Dentition> chosen;
    if (m_permanent->isChecked())
        chosen.insert(models::Dentition::permanent);
    if (m_primary->isChecked())
        chosen.insert(models::Dentition::primary);
    // Unchecking the last segment leaves the set empty and m_fallback decides. Going through
    // setDentition() checks the segments again to match: with a fallback of both, unchecking the
    // only chosen one lights the two. The signal follows even if the dentition ends up unchanged.
    setDentition(models::dentitionFromArches(chosen, m_fallback));
    emit dentitionChosen(m_dentition);
}

DentitionCharts::DentitionCharts(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_permanentLabel(new QLabel(strings.permanentTeeth(), this))
    , m_primaryLabel(new QLabel(strings.primaryTeeth(), this))
    , m_permanentChart(new ToothChartWidget(strings, false, this))
    , m_primaryChart(new ToothChartWidget(strings, true, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_permanentChart->setObjectName(QStringLiteral("permanentChart"));
    m_primaryChart->setObjectName(QStringLiteral("primaryChart"));
    const QString caption = QStringLiteral("font-size: 12px; color: %1;")
                                .arg(AppColors::mutedText.name(QColor::HexArgb));
    for (QLabel* label : { m_permanentLabel, m_primaryLabel })
        label->setStyleSheet(caption);
    column->addWidget(m_permanentLabel);
    column->addWidget(m_permanentChart);
    column->addSpacing(6);
    column->addWidget(m_primaryLabel);
    column->addWidget(m_primaryChart);
    // The tooth number itself tells the two sets apart, so listeners need not know which chart was
    // tapped.
    for (ToothChartWidget* chart : { m_permanentChart, m_primaryChart })
        connect(chart, &ToothChartWidget::toothTapped, this, &DentitionCharts::toothTapped);
    setDentition(models::Dentition::both);
}

void DentitionCharts::setDentition(models::Dentition dentition)
{
    m_dentition = dentition;
    // The captions serve to tell two charts apart, so a chart shown alone goes without one.
    const bool both = dentition == models::Dentition::both;
    m_permanentLabel->setVisible(both);
    m_primaryLabel->setVisible(both);
    m_permanentChart->setVisible(models::showsPermanent(dentition));
    m_primaryChart->setVisible(models::showsPrimary(dentition));
}

bool DentitionCharts::labelsShown() const
{
    // Asks isHidden() and not isVisible(), because the latter is false for every child until the
    // window is on screen.
    return !m_permanentLabel->isHidden() && !m_primaryLabel->isHidden();
}

} // namespace widgets
