/*
 * Builds the small widgets that the record's cards share and writes their looks as Qt style
 * sheets. cssColor turns a colour into style sheet text, and miniLabel and textLabel line
 * themselves up through alignToReadingSide. Each builder returns a new widget owned by the parent
 * it was given. Colours and reading side are read once, at creation, so a later change of either
 * does not reach widgets already built.
 */
#include "screens/patient_record/record_views.h"

#include "branding/app_colors.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace screens::record {

QString cssColor(const QColor& color)
{
    return cssColor(color, color.alphaF());
}

// The given opacity replaces the colour's own alpha, it is not multiplied with it. QString::number
// writes a dot in any locale, so 0.25 becomes 0.250 and never gets a decimal comma that would
// break the rgba list.
QString cssColor(const QColor& color, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(opacity, 'f', 3));
}

// The style rule names the card because QLabel is a QFrame too: a bare QFrame rule would give the
// labels inside the same background and corners. A caller that renames the card loses its look.
// column may be null when the layout is not wanted.
QFrame* makeCard(QWidget* parent, QVBoxLayout** column, int padding)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("recordCard"));
    card->setStyleSheet(QStringLiteral("QFrame#recordCard { background: white; border-radius: 16px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (column)
        *column = layout;
    return card;
}

void alignToReadingSide(QLabel* label)
{
    // A plain-text label lines up by its own text's direction; in a right-to-left page a Latin name or a
    // date would stand on the left.
    const bool rightToLeft = label->layoutDirection() == Qt::RightToLeft;
    // AlignAbsolute stops Qt from mirroring the sides; without it AlignRight would land on the
    // left in a right-to-left label. The direction is inherited, so the label needs its parent
    // before this call.
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

// Scripts without letter case, such as Arabic, pass through toUpper unchanged.
QLabel* miniLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    alignToReadingSide(label);
    label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; letter-spacing: 0.5px; color: %1;")
                             .arg(cssColor(AppColors::mutedText)));
    return label;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(widgets::IconProvider::icon(icon, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// The sheet is a bare list of declarations ending in a semicolon, so a caller can append more to
// it, as VisitCard does for italics.
QLabel* textLabel(const QString& text, int size, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    alignToReadingSide(label);
    label->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: %2; color: %3;")
                             .arg(size)
                             .arg(weight)
                             .arg(cssColor(color)));
    return label;
}

QWidget* emptyState(const QString& icon, const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("recordEmptyState"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 32, 0, 32);
    column->addWidget(iconLabel(icon, AppColors::withOpacity(AppColors::onSurface, 0.25), 48, box), 0, Qt::AlignCenter);
    auto* label = textLabel(text, 15, 400, AppColors::mutedText, box);
    label->setObjectName(QStringLiteral("recordEmptyText"));
    column->addWidget(label, 0, Qt::AlignCenter);
    return box;
}

// One colour gives three strengths: a tenth for the background, a quarter for the border and its
// own alpha for the text.
QWidget* chipWrap(const QStringList& texts, const QColor& color, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* flow = new widgets::FlowLayout(box, 8);
    for (const QString& text : texts) {
        auto* chip = new QLabel(text, box);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px;"
                                           " padding: 5px 10px; color: %3; font-size: 13px; font-weight: 500; }")
                                .arg(cssColor(color, 0.10), cssColor(color, 0.25), cssColor(color)));
        flow->addWidget(chip);
    }
    return box;
}

// The radius of 17 is half the height: 9 + 16 + 9 = 34 pixels. Padding, minimum height and radius
// have to change together, or the ends stop being round.
QPushButton* heroPill(const QString& icon, const QString& label, bool filled, QWidget* parent)
{
    auto* pill = new QPushButton(label, parent);
    const QColor fg = filled ? AppColors::onSecondary : AppColors::onPrimary;
    const QString bg = filled ? cssColor(AppColors::secondary) : cssColor(AppColors::onPrimary, 0.12);
    pill->setIcon(widgets::IconProvider::icon(icon, fg, 16));
    pill->setIconSize(QSize(16, 16));
    pill->setCursor(Qt::PointingHandCursor);
    // The colours are fixed when the pill is built; setting this property later does not restyle
    // it.
    pill->setProperty("filled", filled);
    pill->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px;"
                                       " padding: 9px 14px; font-size: 13px; font-weight: 600; min-height: 16px; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(bg, cssColor(fg), filled ? cssColor(AppColors::secondary, 0.85)
                                                          : cssColor(AppColors::onPrimary, 0.2)));
    return pill;
}

} // namespace screens::record
