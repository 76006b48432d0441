#include "widgets/stat_card.h"

#include "branding/app_colors.h"
#include "utils/readable_ink.h"
#include "widgets/icon_provider.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace widgets {

StatCard::StatCard(const QString& label, const QString& value, const QString& icon, const QColor& accent,
                   QWidget* parent)
    : QFrame(parent), m_labelText(label), m_valueText(value), m_icon(icon), m_accent(accent),
      m_tile(new QLabel(this)), m_value(new QLabel(value, this)), m_label(new QLabel(label, this))
{
    setObjectName(QStringLiteral("statCard"));
    setStyleSheet(QStringLiteral("#statCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppColors::cardBackground.name(QColor::HexArgb),
                           AppColors::withOpacity(AppColors::divider, 0.5).name(QColor::HexArgb)));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(AppColors::shadow);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(8);
    setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_tile, 0, Qt::AlignLeading);
    column->addWidget(m_value);
    column->addWidget(m_label);
    column->addStretch(1);
    m_value->setTextFormat(Qt::PlainText);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_value->setMinimumWidth(0);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_value->setToolTip(value);
    applyForm(false);
}

void StatCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const bool compact = event->size().width() < kCompactBelow;
    applyForm(compact);
    // A money figure cut to "165,0…" reads as another number, so the figure first gets smaller (down to the
    // label's size), then takes two lines, and only then is cut with an ellipsis; the whole figure stays in
    // the tooltip. The label's own width (the card's border and margins taken off), less what a bold glyph
    // may overhang.
    const int inside = contentsRect().width() - 2 * (compact ? 8 : 24);
    const int room = std::max(0, std::min(m_value->contentsRect().width(), inside) - 4);
    const Fit fit = fitValue(room, compact);
    QFont valueFont = m_value->font();
    valueFont.setPointSize(fit.points);
    m_value->setFont(valueFont);
    m_value->setText(fit.text);
}

StatCard::Fit StatCard::fitValue(int room, bool compact) const
{
    // A window dragged wider passes many widths: only the latest few are kept.
    if (font() != m_fitFont || m_fits.size() > 32) {
        m_fitFont = font();
        m_fits.clear();
    }
    const int key = 2 * room + int(compact);
    if (const auto known = m_fits.constFind(key); known != m_fits.cend())
        return *known;
    return *m_fits.insert(key, measureFit(room, compact));
}

StatCard::Fit StatCard::measureFit(int room, bool compact) const
{
    QFont valueFont = font();
    valueFont.setBold(true);
    const int largest = compact ? 18 : 28;
    const int smallest = compact ? 11 : 13;
    const auto fits = [&valueFont, room](const QString& line, int points) {
        valueFont.setPointSize(points);
        return QFontMetrics(valueFont).horizontalAdvance(line) <= room;
    };
    // The largest size from `low` to `largest` at which `fitting` holds. A text only gets wider with its size, so
    // the sizes are halved rather than each tried: every size measured shapes the text again.
    const auto largestFitting = [largest](int low, const auto& fitting) -> std::optional<int> {
        if (!fitting(low))
            return std::nullopt;
        int high = largest; // fitting(low) holds; the answer is in [low, high]
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (fitting(middle))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    if (const auto points = largestFitting(smallest, [&](int p) { return fits(m_valueText, p); }))
        return { *points, m_valueText, 1 };
    const qsizetype space = m_valueText.lastIndexOf(QLatin1Char(' '));
    if (space > 0) {
        const QString first = m_valueText.left(space);
        const QString second = m_valueText.mid(space + 1);
        // Two lines may go a little under the label's size: the figure read whole matters more.
        const auto both = [&](int p) { return fits(first, p) && fits(second, p); };
        if (const auto points = largestFitting(smallest - 3, both))
            return { *points, first + QLatin1Char('\n') + second, 2 };
    }
    valueFont.setPointSize(smallest);
    return { smallest, QFontMetrics(valueFont).elidedText(m_valueText, Qt::ElideRight, room), 1 };
}

void StatCard::applyForm(bool compact)
{
    if (m_form == int(compact))
        return;
    m_form = int(compact);
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int inside = compact ? 8 : 24;
    column->setContentsMargins(inside, inside, inside, inside);
    column->setSpacing(0);
    const int iconSize = compact ? 18 : 24;
    const int tilePadding = compact ? 6 : 8;
    m_tile->setPixmap(IconProvider::icon(m_icon, m_accent, iconSize).pixmap(iconSize, iconSize));
    m_tile->setFixedSize(iconSize + 2 * tilePadding, iconSize + 2 * tilePadding);
    m_tile->setAlignment(Qt::AlignCenter);
    m_tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;")
                              .arg(AppColors::withOpacity(m_accent, 0.1).name(QColor::HexArgb)));
    column->setStretch(0, 0);
    QFont valueFont = font();
    valueFont.setPointSize(compact ? 18 : 28);
    valueFont.setBold(true);
    m_value->setFont(valueFont);
    // The icon keeps the accent as it is; the figure takes it only as dark as the card needs to read it.
    const QColor ink = utils::readableInk(m_accent, AppColors::cardBackground);
    m_value->setStyleSheet(QStringLiteral("color: %1; margin-top: %2px;").arg(ink.name()).arg(compact ? 4 : 16));
    QFont labelFont = font();
    labelFont.setPointSize(compact ? 11 : 13);
    m_label->setFont(labelFont);
    m_label->setStyleSheet(QStringLiteral("color: %1; margin-top: 4px;")
                               .arg(AppColors::mutedText.name(QColor::HexArgb)));
    const QFontMetrics metrics(labelFont);
    m_label->setMaximumHeight(2 * metrics.lineSpacing() + 6);
}

int StatCard::contentHeightFor(int width) const
{
    const bool compact = width < kCompactBelow;
    const int inside = compact ? 8 : 24;
    const int tile = compact ? 18 + 2 * 6 : 24 + 2 * 8;
    QFont valueFont = font();
    valueFont.setPointSize(compact ? 18 : 28);
    valueFont.setBold(true);
    QFont labelFont = font();
    labelFont.setPointSize(compact ? 11 : 13);
    const QFontMetrics labelMetrics(labelFont);
    const int labelWidth = std::max(1, width - 2 * inside);
    const int labelHeight
        = std::min(labelMetrics.boundingRect(QRect(0, 0, labelWidth, 100000), Qt::TextWordWrap, m_labelText).height(),
            2 * labelMetrics.lineSpacing() + 6);
    const Fit fit = fitValue(std::max(0, width - 2 - 2 * inside - 4), compact);
    QFont fitted = valueFont;
    fitted.setPointSize(fit.points);
    const int valueHeight = std::max(QFontMetrics(valueFont).height(), fit.lines * QFontMetrics(fitted).lineSpacing());
    return inside + tile + (compact ? 4 : 16) + valueHeight + 4 + labelHeight + inside;
}

StatGrid::StatGrid(const QList<StatCard*>& cards, QWidget* parent) : QWidget(parent), m_cards(cards)
{
    for (StatCard* card : cards)
        card->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int StatGrid::columnsFor(int width)
{
    return width > 1200 ? 6 : width > 800 ? 3 : 2;
}

int StatGrid::cellHeightFor(int width, double cell) const
{
    // Cards keep room for their icon, value and label where the width ratio would squeeze them: a squeezed
    // card lays its label over its figure.
    int content = cell < StatCard::kCompactBelow ? 120 : 190;
    for (const StatCard* card : m_cards)
        content = std::max(content, card->contentHeightFor(int(cell)));
    return std::max(int(std::lround(cell / aspectFor(width))), content);
}

double StatGrid::aspectFor(int width)
{
    return width > 1200 ? 1.2 : width > 800 ? 1.3 : 1.05;
}

QSize StatGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 900;
    return {w, heightForWidth(w)};
}

int StatGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    const int rows = (int(m_cards.size()) + columns - 1) / columns;
    if (rows == 0)
        return 0;
    const double cell = (width - 16.0 * (columns - 1)) / columns;
    const int cellHeight = cellHeightFor(width, cell);
    return rows * cellHeight + (rows - 1) * 16;
}

void StatGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    const int columns = columnsFor(width);
    const double cell = (width - 16.0 * (columns - 1)) / columns;
    const int cellHeight = cellHeightFor(width, cell);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        int x = int(std::lround(col * (cell + 16)));
        if (rtl)
            x = width - x - int(std::lround(cell));
        m_cards.at(i)->setGeometry(x, row * (cellHeight + 16), int(std::lround(cell)), cellHeight);
    }
    if (height() != heightForWidth(width))
        updateGeometry();
}

} // namespace widgets
