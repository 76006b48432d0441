/*
 * Paints the rows of a patient list and tells the view how tall they are. Three layouts share the
 * work: the more-row flag is tested before the style, and each layout works out its rectangles
 * left to right, then mirrors them with QStyle::visualRect for right-to-left text. Texts are read
 * from the index by role on every paint, while shortened strings and the chevron pixmap are kept
 * in m_elided and m_icons, so repainting an unchanged row skips that work. sizeHint measures the
 * same text styles that names and phones are drawn in, so the two have to change together.
 */
#include "widgets/patients/patient_row_delegate.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/patients/patient_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace widgets {
namespace patient_row_detail {

constexpr int kPad = 16;
constexpr int kGap = 12;
constexpr int kTile = 48;
constexpr int kAvatar = 40;
constexpr int kChevron = 20;

// Copies the base font, so its family stays, and sets the size in pixels with a floor of 8. The
// factor applies before the cut to a whole number: a 12 px style with factor 0.9 gives 10.8, so
// 10.
QFont sizedFont(const QFont& base, theme::TextStyle style, QFont::Weight weight, double factor = 1.0)
{
    QFont font = base;
    font.setPixelSize(std::max(8, int(theme::AppTheme::textPixelSize(style) * factor)));
    font.setWeight(weight);
    return font;
}

bool hovered(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_MouseOver);
}

} // namespace patient_row_detail

namespace RowDetail = patient_row_detail;

// The strings are held by reference and read while painting, so they must outlive the delegate.
PatientRowDelegate::PatientRowDelegate(Style style, const l10n::AppStrings& strings, QObject* parent)
    : QStyledItemDelegate(parent), m_style(style), m_strings(strings)
{
}

// The height is the larger of the style's fixed height and what two text lines need, so a large
// font makes the row grow instead of cutting its text. With a name 20 px high and a phone 16, text
// is 40 and needs 64: a Dense row grows from 56 to 64, a Card row stays at 72.
QSize PatientRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(PatientListModel::IsMoreRowRole).toBool())
        return {240, kMoreRowHeight};
    const QFont name = RowDetail::sizedFont(option.font, theme::TextStyle::Body, QFont::DemiBold);
    const QFont small = RowDetail::sizedFont(option.font, theme::TextStyle::Caption, QFont::Normal);
    const int text = QFontMetrics(name).height() + QFontMetrics(small).height() + 4;
    return {240, std::max(m_style == Style::Card ? kCardHeight : kDenseHeight, text + 24)};
}

// Shortens text to width and remembers the result, since a list repaints the same texts again and
// again. The metrics must belong to the given font: only the font goes into the key, so other
// metrics would leave a wrong result in the cache.
QString PatientRowDelegate::elided(const QFontMetrics& metrics, const QFont& font, const QString& text, int width) const
{
    constexpr int kKeptTexts = 4000;
    // Width is part of the key, so a resized list adds new entries rather than reusing cuts made
    // for the old width.
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + text;
    const auto kept = m_elided.constFind(key);
    if (kept != m_elided.cend())
        return *kept;
    // At 4000 texts the whole cache is dropped instead of tracking which entries are old; the
    // visible rows fill it again as they paint.
    if (m_elided.size() >= kKeptTexts)
        m_elided.clear();
    const QString result = metrics.elidedText(text, Qt::ElideRight, width);
    m_elided.insert(key, result);
    return result;
}

QPixmap PatientRowDelegate::chevron(Qt::LayoutDirection direction, int size, qreal pixelRatio) const
{
    // Everything that changes the pixels is in the key: the direction flips the icon, the ratio
    // sets its resolution, and the colour covers a changed palette.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(int(direction)).arg(size).arg(pixelRatio).arg(AppColors::onSurface.rgba());
    const auto kept = m_icons.constFind(key);
    if (kept != m_icons.cend())
        return *kept;
    // Allocated in device pixels: size 20 at ratio 1.5 is 30 by 30. With the ratio set before the
    // painter opens, drawing still uses logical coordinates from 0 to 20.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    IconProvider::paint(&painter, QRect(0, 0, size, size), QStringLiteral("chevron_right"),
                        AppColors::withOpacity(AppColors::onSurface, 0.45), direction == Qt::RightToLeft);
    // Ended before the pixmap is copied, so the cache and the caller share finished pixels.
    painter.end();
    m_icons.insert(key, pixmap);
    return pixmap;
}

void PatientRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The layouts change pen, brush, font and direction freely; this save and the restore below
    // keep that from reaching the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    if (index.data(PatientListModel::IsMoreRowRole).toBool())
        paintMoreRow(painter, option, index);
    else if (m_style == Style::Card)
        paintCard(painter, option, index);
    else
        paintDense(painter, option, index);
    painter->restore();
}

// Rectangles are computed as if left to right and pass through visual() just before drawing. In a
// row 400 px wide the card spans 1 to 398 and the tile 17 to 64; mirrored, the tile lands on 335
// to 382, again 16 px from its edge. Selection is not drawn in this style, only hover.
void PatientRowDelegate::paintCard(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Qt::LayoutDirection dir = option.direction;
    // The two pixels left free at the bottom give the shadow, shifted down by 1.5, room inside the
    // row.
    const QRect card = option.rect.adjusted(1, 0, -1, -2);
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, card, logical); };

    // A light shadow under the card, then the card with its thin border.
    QPainterPath shadow;
    shadow.addRoundedRect(QRectF(card).translated(0, 1.5), 12, 12);
    painter->fillPath(shadow, AppColors::shadow);
    QPainterPath path;
    // Inset by half a pixel, so the 1 px border lies on whole pixels and stays within the card.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The hover tint is blended with the card colour before filling; a translucent fill alone
    // would let the shadow show through.
    painter->fillPath(path, RowDetail::hovered(option) ? AppColors::compositeOver(AppColors::withOpacity(AppColors::primary, 0.04),
                                                                          AppColors::cardBackground)
                                               : AppColors::cardBackground);
    painter->setPen(QPen(AppColors::divider, 1));
    painter->drawPath(path);

    // Initials tile.
    const QRect tile(card.left() + RowDetail::kPad, card.top() + (card.height() - RowDetail::kTile) / 2, RowDetail::kTile, RowDetail::kTile);
    const QRect tileVisual = visual(tile);
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(AppColors::primary, 0.10));
    painter->drawRoundedRect(tileVisual, 12, 12);
    painter->setPen(AppColors::primary);
    painter->setFont(RowDetail::sizedFont(option.font, theme::TextStyle::Subtitle, QFont::Bold));
    painter->drawText(tileVisual, Qt::AlignCenter, index.data(PatientListModel::InitialsRole).toString());

    // Chevron at the end, pointing along the reading direction.
    const QRect chevron(card.right() - RowDetail::kPad - RowDetail::kChevron + 1, card.top() + (card.height() - RowDetail::kChevron) / 2,
                        RowDetail::kChevron, RowDetail::kChevron);
    // this-> is needed because the local rectangle hides the method of the same name. The ratio
    // comes from the device being painted, so each screen density gets its own pixmap.
    painter->drawPixmap(visual(chevron), this->chevron(dir, RowDetail::kChevron, painter->device()->devicePixelRatioF()));

    // File number badge and name on the first line, the phone on the second.
    const int textStart = tile.right() + 1 + RowDetail::kGap;
    // QRect::right() is the last pixel inside, hence the + 1 where a neighbour starts. In the 400
    // px row, text starts at 77 and ends before 351, which leaves 274.
    const int textEnd = chevron.left() - RowDetail::kGap;
    const int textWidth = std::max(0, textEnd - textStart);
    const QFont nameFont = RowDetail::sizedFont(option.font, theme::TextStyle::Body, QFont::DemiBold);
    const QFont badgeFont = RowDetail::sizedFont(option.font, theme::TextStyle::Caption, QFont::Bold, 0.9);
    const QFont phoneFont = RowDetail::sizedFont(option.font, theme::TextStyle::Caption, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics badgeMetrics(badgeFont);
    const QFontMetrics phoneMetrics(phoneFont);
    // Line one reserves the badge's height even without a file number, so names sit equally high
    // in all cards of one font. With heights of 20 for the name, 14 for the badge and 16 for the
    // phone, the block is 20 + 4 + 16 = 40, and a 70 px card puts it 15 px down.
    const int lineOne = std::max(nameMetrics.height(), badgeMetrics.height() + 4);
    const int block = lineOne + 4 + phoneMetrics.height();
    const int top = card.top() + (card.height() - block) / 2;
    // visualAlignment also marks the result as absolute, so the painter's own right-to-left
    // direction does not swap it a second time.
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);

    int nameStart = textStart;
    const QString number = index.data(PatientListModel::PatientNumberRole).toString();
    if (!number.isEmpty()) {
        // A long number takes at most half the text width, so the name keeps a share. A number 30
        // px wide gives a 42 px badge, and the name then starts at 77 + 42 + 8 = 127.
        const int badgeWidth = std::min(textWidth / 2, badgeMetrics.horizontalAdvance(number) + 12);
        const QRect badge(textStart, top + (lineOne - badgeMetrics.height() - 4) / 2, badgeWidth,
                          badgeMetrics.height() + 4);
        const QRect badgeVisual = visual(badge);
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColors::withOpacity(AppColors::secondary, 0.18));
        painter->drawRoundedRect(badgeVisual, 6, 6);
        painter->setPen(AppColors::compositeOver(AppColors::withOpacity(AppColors::secondary, 0.55), AppColors::onSurface));
        painter->setFont(badgeFont);
        // Below the half-width cap the badge has 12 px to spare and only 8 are taken off here, so
        // just a capped number is shortened.
        painter->drawText(badgeVisual, Qt::AlignCenter, elided(badgeMetrics, badgeFont, number, badgeWidth - 8));
        nameStart = badge.right() + 1 + 8;
    }
    const int nameWidth = std::max(0, textEnd - nameStart);
    painter->setFont(nameFont);
    painter->setPen(AppColors::onSurface);
    painter->drawText(visual(QRect(nameStart, top, nameWidth, lineOne)), int(start),
                      elided(nameMetrics, nameFont, index.data(Qt::DisplayRole).toString(), nameWidth));

    painter->setFont(phoneFont);
    painter->setPen(AppColors::mutedText);
    painter->drawText(visual(QRect(textStart, top + lineOne + 4, textWidth, phoneMetrics.height())), int(start),
                      elided(phoneMetrics, phoneFont, index.data(PatientListModel::PhoneRole).toString(), textWidth));
}

// Unlike the card, this row shows selection as well as hover; on a row with both, the two tints
// add up.
void PatientRowDelegate::paintDense(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Qt::LayoutDirection dir = option.direction;
    const QRect row = option.rect;
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, row, logical); };
    if (RowDetail::hovered(option))
        painter->fillRect(row, AppColors::withOpacity(AppColors::primary, 0.05));
    if (option.state.testFlag(QStyle::State_Selected)) {
        // The row the keys have marked: a tint and a full-strength frame, readable on the card.
        painter->fillRect(row, AppColors::withOpacity(AppColors::primary, 0.10));
        // Saved around the frame so that its pen and empty brush do not leak into the avatar and
        // text.
        painter->save();
        painter->setPen(QPen(AppColors::primary, 2));
        painter->setBrush(Qt::NoBrush);
        // A 2 px pen reaches 1 px to each side of its line, so the inset keeps the frame inside
        // the row and off its neighbours.
        painter->drawRect(QRectF(row).adjusted(1, 1, -1, -1));
        painter->restore();
    }

    const QRect avatar(row.left() + RowDetail::kPad, row.top() + (row.height() - RowDetail::kAvatar) / 2, RowDetail::kAvatar, RowDetail::kAvatar);
    const QRect avatarVisual = visual(avatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(AppColors::primary, 0.10));
    painter->drawEllipse(avatarVisual);
    painter->setPen(AppColors::primary);
    painter->setFont(RowDetail::sizedFont(option.font, theme::TextStyle::Body, QFont::Bold));
    painter->drawText(avatarVisual, Qt::AlignCenter, index.data(PatientListModel::InitialsRole).toString());

    const int textStart = avatar.right() + 1 + RowDetail::kGap;
    // Held at zero for very narrow rows, where the subtraction would go negative. A row 400 px
    // wide starts its text at 68 and has 315 for it.
    const int textWidth = std::max(0, row.right() - RowDetail::kPad - textStart);
    const QFont nameFont = RowDetail::sizedFont(option.font, theme::TextStyle::Body, QFont::Normal);
    const QFont phoneFont = RowDetail::sizedFont(option.font, theme::TextStyle::Caption, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics phoneMetrics(phoneFont);
    const int block = nameMetrics.height() + 2 + phoneMetrics.height();
    const int top = row.top() + (row.height() - block) / 2;
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(nameFont);
    painter->setPen(AppColors::onSurface);
    painter->drawText(visual(QRect(textStart, top, textWidth, nameMetrics.height())), int(start),
                      elided(nameMetrics, nameFont, index.data(Qt::DisplayRole).toString(), textWidth));
    // A phone of spaces alone counts as missing here, while the card draws whatever the role
    // returns.
    const QString phone = index.data(PatientListModel::PhoneRole).toString();
    painter->setFont(phoneFont);
    painter->setPen(AppColors::mutedText);
    painter->drawText(visual(QRect(textStart, top + nameMetrics.height() + 2, textWidth, phoneMetrics.height())),
                      int(start),
                      elided(phoneMetrics, phoneFont, phone.trimmed().isEmpty() ? m_strings.noPhoneNumber() : phone,
                             textWidth));
}

// Icon and label are centred as one group and mirrored inside it, not across the row. With a label
// 72 px wide in a 400 px row, the group is 100 wide from 150: the icon comes first at 150 and the
// label at 178, or mirrored, the label at 150 and the icon at 230.
void PatientRowDelegate::paintMoreRow(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QRect row = option.rect;
    const bool loadingMore = index.data(PatientListModel::LoadingMoreRole).toBool();
    const QFont font = RowDetail::sizedFont(option.font, theme::TextStyle::Button, QFont::DemiBold);
    const QFontMetrics metrics(font);
    // The label is the same while more rows load, so the group keeps its place when the icon gives
    // way to the ring.
    const QString text = m_strings.loadMore();
    constexpr int kIcon = 20;
    const int width = kIcon + 8 + metrics.horizontalAdvance(text);
    const QRect content(row.left() + (row.width() - width) / 2, row.top() + (row.height() - kIcon) / 2, width, kIcon);
    const QRect iconRect = QStyle::visualRect(option.direction, content, QRect(content.topLeft(), QSize(kIcon, kIcon)));
    const QColor color = loadingMore ? AppColors::withOpacity(AppColors::primary, 0.45) : AppColors::primary;
    if (loadingMore) {
        painter->setPen(QPen(AppColors::primary, 2, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The arc starts at twelve o'clock and runs
        // clockwise through 270 degrees, leaving the upper left quarter open; the inset of 3 makes
        // room for the pen's width. It is a still drawing, nothing here turns it.
        painter->drawArc(iconRect.adjusted(3, 3, -3, -3), 90 * 16, -270 * 16);
    } else {
        IconProvider::paint(painter, iconRect, QStringLiteral("expand_more"), color);
    }
    painter->setFont(font);
    painter->setPen(color);
    const QRect textRect = QStyle::visualRect(option.direction, content,
                                              QRect(content.left() + kIcon + 8, row.top(), width - kIcon - 8, row.height()));
    painter->drawText(QRect(textRect.left(), row.top(), textRect.width(), row.height()), Qt::AlignCenter, text);
}

} // namespace widgets
