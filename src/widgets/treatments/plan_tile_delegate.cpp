/*
 * Paints each treatment as a card with name, status, teeth and notes at the start, amounts at the
 * end and icon buttons in the bottom corner. The small helpers decide which lines and buttons a
 * treatment has, and tileHeight(), paint() and texts() all build on them, so a new line has to be
 * added in all three. Clicks and tooltips go through action(), which finds the button under a
 * point from the same rectangles paint() uses. The currency, readOnly and pressed callbacks may be
 * empty and are checked before use.
 */
#include "widgets/treatments/plan_tile_delegate.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/icon_provider.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace widgets {

namespace {

// Line heights are fixed and not measured from the font; tileHeight() and paint() both count in
// these units.
constexpr int kTileLine = 22;
constexpr int kTileButton = 30;
constexpr int kTileEndColumn = 190;
constexpr int kTileMargin = 4;

struct TileStatusLook {
    QString text;
    QColor color;
};

TileStatusLook tileStatus(const l10n::AppStrings& s, models::TreatmentStatus status)
{
    switch (status) {
    case models::TreatmentStatus::planned:
        return { s.treatmentPlanned(), AppColors::secondary };
    case models::TreatmentStatus::inProgress:
        return { s.treatmentInProgress(), AppColors::warningInk };
    case models::TreatmentStatus::completed:
        return { s.treatmentCompleted(), AppColors::successInk };
    case models::TreatmentStatus::cancelled:
        return { s.treatmentCancelled(), AppColors::errorInk };
    }
    // Reached only by a value outside the enum, which is treated as planned.
    return { s.treatmentPlanned(), AppColors::secondary };
}

QString teethLine(const l10n::AppStrings& s, const models::Treatment& t)
{
    // An empty result means no line at all. tileHeight() tests toothNumbers itself, so the two
    // conditions must stay the same.
    if (t.toothNumbers.isEmpty())
        return QString();
    QStringList teeth;
    for (int tooth : t.toothNumbers)
        teeth << QString::number(tooth);
    QString line = s.tooth() + QStringLiteral(": ") + teeth.join(QStringLiteral(", "));
    // Surfaces are joined without a separator: teeth 11 and 12 with surfaces M and O end in "11,
    // 12  (MO)".
    if (!t.surfaces.isEmpty())
        line += QStringLiteral("  (") + t.surfaces.join(QString()) + QLatin1Char(')');
    return line;
}

// The second line at the end: what is left to collect on a partly paid procedure, or "Paid".
std::optional<std::pair<QString, QColor>> moneyLine(
    const l10n::AppStrings& s, const models::Treatment& t, const QString& currency)
{
    // The order of the tests matters little, but one case falls through: a completed procedure
    // with an amount outstanding and nothing paid gets no line.
    if (t.status != models::TreatmentStatus::completed)
        return std::nullopt;
    if (t.paidAmount > 0 && t.outstanding() > 0)
        return std::pair { s.toCollect() + QLatin1Char(' ')
                + utils::isolatedLtr(utils::formatCurrencyAmount(t.outstanding(), currency)),
            AppColors::warningInk };
    // Also covers a completed procedure that cost nothing: paid 0 and outstanding 0 counts as
    // settled.
    if (t.outstanding() <= 0)
        return std::pair { s.settledFully(), AppColors::successInk };
    return std::nullopt;
}

} // namespace

PlanTileDelegate::PlanTileDelegate(const l10n::AppStrings& strings, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_strings(strings)
{
}

// Lists the card's texts in reading order, start column first. Name and notes are given in full
// here, while paint() may cut them short.
QStringList PlanTileDelegate::texts(const l10n::AppStrings& s, const models::Treatment& t, const QString& currency)
{
    QStringList out { t.procedureName, tileStatus(s, t.status).text };
    const QString teeth = teethLine(s, t);
    if (!teeth.isEmpty())
        out << teeth;
    const QString notes = t.notes.value_or(QString());
    if (!notes.isEmpty())
        out << notes;
    out << utils::formatCurrencyAmount(t.netPrice(), currency);
    if (const auto line = moneyLine(s, t, currency))
        out << line->first;
    if (t.discount > 0)
        out << s.discount() + QLatin1Char(' ') + utils::isolatedLtr(utils::formatCurrencyAmount(t.discount, currency));
    return out;
}

// The names double as identifiers: paint() picks icons by them, helpEvent() picks tooltips, and
// pressed receives them. Their order is the order on the card, with delete last.
QStringList PlanTileDelegate::buttons(const models::Treatment& t, bool readOnly)
{
    if (readOnly)
        return {};
    QStringList out;
    if (t.status == models::TreatmentStatus::completed && t.outstanding() > 0)
        out << QStringLiteral("collect");
    out << QStringLiteral("edit") << QStringLiteral("delete");
    return out;
}

// The taller column decides. A completed, partly paid procedure with teeth but no notes or
// discount has 2 start lines (44) and 2 end lines plus buttons (44 + 34 = 78), so the tile is 78 +
// 20 + 8 = 106 high. The 20 is the card's inner padding above and below, which must match the 10s
// in paint() and buttonRect().
int PlanTileDelegate::tileHeight(const models::Treatment& t) const
{
    const QString cur = currency ? currency() : QStringLiteral("IQD");
    int start = 1 + (t.toothNumbers.isEmpty() ? 0 : 1) + (t.notes.value_or(QString()).isEmpty() ? 0 : 1);
    int end = 1 + (moneyLine(m_strings, t, cur) ? 1 : 0) + (t.discount > 0 ? 1 : 0);
    const bool hasButtons = !buttons(t, readOnly && readOnly()).isEmpty();
    const int height = std::max(start * kTileLine, end * kTileLine + (hasButtons ? kTileButton + 4 : 0));
    return height + 20 + 2 * kTileMargin;
}

QSize PlanTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(300, tileHeight(index.data(TreatmentRole).value<models::Treatment>()));
}

// Slots run towards the end, the last one touching it: with inner.right() at 99 and three buttons,
// slot 0 starts at x 10 and slot 2 covers 70 to 99. With two buttons slot 0 starts at 40, so count
// must be the real number of buttons. Right-to-left layouts mirror this.
QRect PlanTileDelegate::buttonRect(const QStyleOptionViewItem& option, int slot, int count) const
{
    const QRect card = option.rect.adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
    const QRect inner = card.adjusted(12, 10, -12, -10);
    const QRect logical(
        inner.right() - (count - slot) * kTileButton + 1, inner.bottom() - kTileButton + 1, kTileButton, kTileButton);
    return QStyle::visualRect(option.direction, inner, logical);
}

void PlanTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const models::Treatment t = index.data(TreatmentRole).value<models::Treatment>();
    const QString cur = currency ? currency() : QStringLiteral("IQD");
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
    QPainterPath back;
    // The half pixel inset puts the 1 px border on whole pixels, so antialiasing does not blur it.
    back.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p->fillPath(back, AppColors::cardBackground);
    p->setPen(QPen(AppColors::withOpacity(AppColors::onSurface, 0.1), 1));
    p->drawPath(back);

    const bool rtl = option.direction == Qt::RightToLeft;
    const Qt::Alignment start = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment end = rtl ? Qt::AlignLeft : Qt::AlignRight;
    const QRect inner = card.adjusted(12, 10, -12, -10);
    QRect endColumn(inner.right() - kTileEndColumn + 1, inner.top(), kTileEndColumn, inner.height());
    endColumn = QStyle::visualRect(option.direction, inner, endColumn);
    // Takes what the fixed end column leaves, less a 12 px gap.
    QRect startColumn(inner.left(), inner.top(), inner.width() - kTileEndColumn - 12, inner.height());
    startColumn = QStyle::visualRect(option.direction, inner, startColumn);

    QFont bold = option.font;
    bold.setBold(true);
    QFont small = option.font;
    // A font sized in points reports a pixel size of -1, so the scaling uses whichever unit the
    // font was set in. 13 px becomes 11, and very small fonts stop at 9 px or 6 pt.
    if (option.font.pixelSize() > 0)
        small.setPixelSize(std::max(9, int(option.font.pixelSize() * 0.9)));
    else
        small.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.9));
    const TileStatusLook status = tileStatus(m_strings, t.status);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics smallMetrics(small);
    const int chipWidth = smallMetrics.horizontalAdvance(status.text) + 16;
    // Room is kept for the status chip and an 8 px gap: a column of 300 and a chip of 70 leave 222
    // for the name. It is never less than 40.
    const int nameRoom = std::max(40, startColumn.width() - chipWidth - 8);
    const QString name = boldMetrics.elidedText(t.procedureName, Qt::ElideRight, nameRoom);
    // Measured after shortening, so the chip follows directly behind the text as drawn.
    const int nameWidth = boldMetrics.horizontalAdvance(name);
    QRect line(startColumn.left(), startColumn.top(), startColumn.width(), kTileLine);
    p->setFont(bold);
    p->setPen(AppColors::onSurface);
    p->drawText(line, Qt::AlignVCenter | start, name);
    QRect chip(startColumn.left() + nameWidth + 8, line.center().y() - 10, chipWidth, 20);
    chip = QStyle::visualRect(option.direction, startColumn, chip);
    p->setPen(Qt::NoPen);
    p->setBrush(AppColors::withOpacity(status.color, 0.14));
    p->drawRoundedRect(chip, 10, 10);
    p->setFont(small);
    p->setPen(status.color);
    p->drawText(chip, Qt::AlignCenter, status.text);
    const QColor muted = AppColors::mutedText;
    p->setFont(option.font);
    p->setPen(muted);
    const QString teeth = teethLine(m_strings, t);
    if (!teeth.isEmpty()) {
        // The line moves down only when there is something to draw, so missing teeth leave no gap
        // above the notes. The end column works the same way.
        line.translate(0, kTileLine);
        p->drawText(line, Qt::AlignVCenter | start, teeth);
    }
    const QString notes = t.notes.value_or(QString());
    if (!notes.isEmpty()) {
        line.translate(0, kTileLine);
        p->drawText(
            line, Qt::AlignVCenter | start, QFontMetrics(option.font).elidedText(notes, Qt::ElideRight, line.width()));
    }

    QRect endLine(endColumn.left(), endColumn.top(), endColumn.width(), kTileLine);
    p->setFont(bold);
    p->setPen(AppColors::onSurface);
    p->drawText(endLine, Qt::AlignVCenter | end, utils::formatCurrencyAmount(t.netPrice(), cur));
    p->setFont(small);
    if (const auto money = moneyLine(m_strings, t, cur)) {
        endLine.translate(0, kTileLine);
        p->setPen(money->second);
        p->drawText(endLine, Qt::AlignVCenter | end, money->first);
    }
    if (t.discount > 0) {
        endLine.translate(0, kTileLine);
        p->setPen(muted);
        p->drawText(endLine, Qt::AlignVCenter | end,
            m_strings.discount() + QLatin1Char(' ') + utils::isolatedLtr(utils::formatCurrencyAmount(t.discount, cur)));
    }
    // Must be the same list action() builds, or clicks would land on the wrong button.
    const QStringList names = buttons(t, readOnly && readOnly());
    for (int i = 0; i < names.size(); ++i) {
        const QRect r = buttonRect(option, i, int(names.size()));
        QString icon = QStringLiteral("edit");
        QColor color = AppColors::onSurface;
        if (names[i] == QLatin1String("collect")) {
            icon = QStringLiteral("payments");
            color = AppColors::successInk;
        } else if (names[i] == QLatin1String("delete")) {
            icon = QStringLiteral("delete_outline");
            color = AppColors::errorInk;
        }
        IconProvider::icon(icon, color, 20).paint(p, r.adjusted(5, 5, -5, -5));
    }
    p->restore();
}

// Returns the name of the button at the point, or an empty string when there is none there or the
// tile is read-only.
QString PlanTileDelegate::action(const QStyleOptionViewItem& option, const models::Treatment& t, const QPoint& at) const
{
    const QStringList names = buttons(t, readOnly && readOnly());
    for (int i = 0; i < names.size(); ++i) {
        if (buttonRect(option, i, int(names.size())).contains(at))
            return names[i];
    }
    return QString();
}

// Acts on release only. A click beside the buttons returns false and is left to the view.
bool PlanTileDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || !pressed)
        return false;
    const models::Treatment t = index.data(TreatmentRole).value<models::Treatment>();
    const QString chosen = action(option, t, static_cast<QMouseEvent*>(event)->position().toPoint());
    if (chosen.isEmpty())
        return false;
    pressed(chosen, t);
    return true;
}

bool PlanTileDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const models::Treatment t = index.data(TreatmentRole).value<models::Treatment>();
    const QString chosen = action(option, t, event->pos());
    if (chosen.isEmpty()) {
        // Moving off a button takes down a tooltip that is still up.
        QToolTip::hideText();
        return true;
    }
    // Whatever is neither collect nor edit gets the delete text, so a new button name needs its
    // own case here.
    const QString tip = chosen == QLatin1String("collect") ? m_strings.collect()
        : chosen == QLatin1String("edit")                  ? m_strings.edit()
                                                           : m_strings.delete_();
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace widgets
