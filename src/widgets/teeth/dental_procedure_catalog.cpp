/*
 * Lays out a scrolling panel: a tooth chart with its chips on top, then an optional search field
 * and a grid of procedure tiles. The widgets are built once in the constructor, and setInputs()
 * then replaces the state they show and refreshes chips, chart, general labels and tiles from it.
 * Clicks and chart taps only call the callbacks held in m_inputs; the selection shown changes when
 * the owner passes new inputs. A resize moves the existing tiles to new cells but builds none.
 */
#include "widgets/teeth/dental_procedure_catalog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/chip_style.h"
#include "widgets/drag_scroll.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/teeth/tooth_chart_widget.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace widgets {

namespace {

QLabel* boldTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    return title;
}

} // namespace

// Most member widgets start without a parent and get one in the body as they are placed. The grid
// layout is the exception in needing another member: it is made on m_grid, so m_grid has to be
// initialised before it.
DentalProcedureCatalog::DentalProcedureCatalog(const l10n::AppStrings& strings, QWidget* searchField, QWidget* parent)
    : QScrollArea(parent)
    , m_strings(strings)
    , m_chipsRow(new QWidget)
    , m_adult(new QPushButton(strings.permanentTeeth()))
    , m_child(new QPushButton(strings.primaryTeeth()))
    , m_toothChip(new QWidget)
    , m_toothChipText(new QLabel)
    , m_toothChipRemove(new QPushButton)
    , m_generalRow(new QWidget)
    , m_chart(new ToothChartWidget(strings, false))
    , m_grid(new QWidget)
    , m_gridLayout(new QGridLayout(m_grid))
    , m_empty(new QLabel(strings.noProcedures()))
{
    setObjectName(QStringLiteral("dentalProcedureCatalog"));
    setLayoutDirection(strings.direction());
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    enableDragScroll(this);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(boldTitle(strings.toothChart(), content));

    auto* chipsFlow = new FlowLayout(m_chipsRow, 8);
    chipsFlow->setContentsMargins(0, 0, 0, 0);
    m_adult->setObjectName(QStringLiteral("adultChip"));
    m_child->setObjectName(QStringLiteral("childChip"));
    for (QPushButton* chip : { m_adult, m_child }) {
        chip->setParent(m_chipsRow);
        chip->setCheckable(true);
        chip->setStyleSheet(chipStyle(ChipLook::outlined));
        chipsFlow->addWidget(chip);
    }
    m_toothChip->setParent(m_chipsRow);
    m_toothChip->setObjectName(QStringLiteral("toothChip"));
    m_toothChip->setStyleSheet(QStringLiteral("#toothChip { background: %1; border-radius: 14px; }")
                                   .arg(AppColors::withOpacity(AppColors::primary, 0.12).name(QColor::HexArgb)));
    auto* toothRow = new QHBoxLayout(m_toothChip);
    toothRow->setContentsMargins(12, 2, 6, 2);
    toothRow->setSpacing(4);
    m_toothChipText->setParent(m_toothChip);
    toothRow->addWidget(m_toothChipText);
    m_toothChipRemove->setParent(m_toothChip);
    m_toothChipRemove->setObjectName(QStringLiteral("toothChipRemove"));
    m_toothChipRemove->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 16));
    m_toothChipRemove->setToolTip(strings.noTooth());
    m_toothChipRemove->setFlat(true);
    m_toothChipRemove->setFixedSize(22, 22);
    m_toothChipRemove->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; padding: 0; min-width: 22px; max-width: 22px;"
        " min-height: 22px; max-height: 22px; }"));
    toothRow->addWidget(m_toothChipRemove);
    chipsFlow->addWidget(m_toothChip);
    column->addWidget(m_chipsRow);

    auto* generalFlow = new FlowLayout(m_generalRow, 8);
    generalFlow->setContentsMargins(0, 0, 0, 0);
    m_generalRow->setParent(content);
    column->addWidget(m_generalRow);
    m_chart->setParent(content);
    column->addWidget(m_chart);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));
    column->addWidget(divider);
    column->addWidget(boldTitle(strings.procedures(), content));
    // The search field is optional. A given one becomes a child of the panel's content, and is
    // deleted with it unless it is moved elsewhere first.
    if (searchField) {
        searchField->setParent(content);
        column->addWidget(searchField);
    }
    m_grid->setParent(content);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(8);
    column->addWidget(m_grid);
    m_empty->setParent(content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setObjectName(QStringLiteral("catalogEmpty"));
    m_empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    column->addWidget(m_empty);
    column->addStretch(1);
    // The scroll area takes ownership of the content here, with its column already filled.
    setWidget(content);

    connect(m_adult, &QPushButton::clicked, this, [this] {
        if (m_inputs.onPrimaryChanged)
            m_inputs.onPrimaryChanged(false);
        // A click has already toggled the checkable chip, so both chips are set again from
        // m_inputs.primary. If the callback did not bring new inputs, the old choice shows again.
        rebuildChips();
    });
    connect(m_child, &QPushButton::clicked, this, [this] {
        if (m_inputs.onPrimaryChanged)
            m_inputs.onPrimaryChanged(true);
        rebuildChips();
    });
    connect(m_toothChipRemove, &QPushButton::clicked, this, [this] {
        // An empty value stands for no tooth. The chip stays until new inputs arrive without a
        // selected tooth.
        if (m_inputs.onToothSelected)
            m_inputs.onToothSelected(std::nullopt);
    });
    connect(m_chart, &ToothChartWidget::toothTapped, this, [this](int tooth) {
        if (m_inputs.onToothSelected)
            m_inputs.onToothSelected(tooth);
    });
    // Comes last, because it works on the chips, chart, general row and grid set up above.
    setInputs(Inputs {});
}

// A width of 700 gives 3 columns, 380 gives 2 and 379 gives 1. The answer is never below 1, which
// the cell arithmetic relies on when it divides by it.
int DentalProcedureCatalog::gridColumns(int width)
{
    return width >= 660 ? 3 : width >= 380 ? 2 : 1;
}

int DentalProcedureCatalog::wholeChartWidth() const
{
    // The tiles below make the panel taller than its room, so its upright bar is counted in.
    return ToothChartWidget::wholeWidth(false) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

// Takes the whole state at once: nothing from the earlier inputs is merged in, so a caller that
// changes one value passes the others again.
void DentalProcedureCatalog::setInputs(Inputs inputs)
{
    // Stored first, since everything below reads the member.
    m_inputs = std::move(inputs);
    rebuildChips();
    m_chart->setPrimary(m_inputs.primary);
    m_chart->setChart(m_inputs.chart);
    // Without a selection callback the chart is set not to take taps.
    m_chart->setTappable(bool(m_inputs.onToothSelected));
    m_chart->setSelected(m_inputs.selectedTooth ? QSet<int> { *m_inputs.selectedTooth } : QSet<int> {});
    m_chart->setDone(m_inputs.done);
    m_chart->setPlanned(m_inputs.planned);
    m_chart->setToothLabels(m_inputs.toothLabels);
    m_chart->setHideRecords(false);

    auto* generalFlow = static_cast<FlowLayout*>(m_generalRow->layout());
    // takeAt() only unlinks the entry, so the old chip and its layout item are both deleted here,
    // the chip first because it is reached through the item.
    while (QLayoutItem* item = generalFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& label : std::as_const(m_inputs.generalLabels)) {
        auto* chip = new QLabel(label, m_generalRow);
        chip->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 12px; padding: 3px 10px;")
                                .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb)));
        generalFlow->addWidget(chip);
    }
    m_generalRow->setVisible(!m_inputs.generalLabels.isEmpty());
    rebuildTiles();
}

// Brings the chips in line with m_inputs. The choice between adult and child teeth is offered only
// when no patient age is given, and the tooth chip shows only with a tooth selected.
void DentalProcedureCatalog::rebuildChips()
{
    const bool offerArches = !m_inputs.patientAge.has_value();
    m_adult->setVisible(offerArches);
    m_child->setVisible(offerArches);
    m_adult->setChecked(!m_inputs.primary);
    m_child->setChecked(m_inputs.primary);
    m_toothChip->setVisible(m_inputs.selectedTooth.has_value());
    if (m_inputs.selectedTooth)
        m_toothChipText->setText(m_strings.tooth() + QLatin1Char(' ') + QString::number(*m_inputs.selectedTooth));
    // With no callback to clear the tooth, the chip shows it without a remove button.
    m_toothChipRemove->setVisible(bool(m_inputs.onToothSelected));
    // The row is hidden when it would be empty: a patient age given and no tooth selected.
    m_chipsRow->setVisible(offerArches || m_inputs.selectedTooth.has_value());
}

// Deletes the old tiles and asks the builder for new ones, so pointers to earlier tiles are
// invalid after this call.
void DentalProcedureCatalog::rebuildTiles()
{
    // Deleting a tile also takes it out of the grid layout, which leaves the cells free for the
    // new ones.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    // The viewport's width is used because it leaves out the scroll bar's room.
    m_columns = gridColumns(viewport()->width());
    for (int i = 0; i < m_inputs.itemCount && m_inputs.itemBuilder; ++i) {
        QWidget* tile = m_inputs.itemBuilder(i);
        // The builder may return null for an index, which then gets no tile.
        if (!tile)
            continue;
        tile->setParent(m_grid);
        tile->setFixedHeight(tileHeight(m_columns));
        // Cells fill row by row: with 3 columns, index 4 lands in row 1, column 1.
        m_gridLayout->addWidget(tile, i / m_columns, i % m_columns);
        m_tiles << tile;
    }
    // All three possible columns are set, so that after a change from 3 to 2 the third no longer
    // claims a share of the width.
    for (int c = 0; c < 3; ++c)
        m_gridLayout->setColumnStretch(c, c < m_columns ? 1 : 0);
    m_grid->setVisible(m_inputs.itemCount > 0);
    m_empty->setVisible(m_inputs.itemCount <= 0);
}

void DentalProcedureCatalog::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Tiles stay in their cells while the column count holds; the layout alone adjusts their
    // widths.
    if (gridColumns(viewport()->width()) == m_columns)
        return;
    m_columns = gridColumns(viewport()->width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Each tile leaves its old cell before it gets the new one. Going from 3 columns to 2,
        // tile 2 moves from row 0, column 2 to row 1, column 0.
        m_gridLayout->removeWidget(m_tiles[i]);
        m_tiles[i]->setFixedHeight(tileHeight(m_columns));
        m_gridLayout->addWidget(m_tiles[i], i / m_columns, i % m_columns);
    }
    for (int c = 0; c < 3; ++c)
        m_gridLayout->setColumnStretch(c, c < m_columns ? 1 : 0);
}

} // namespace widgets
