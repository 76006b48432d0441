/*
 * Paints a staff row as a card by hand and finds which action lies under the mouse. One helper
 * works out the action slots in left-to-right coordinates from the row's model roles, and
 * QStyle::visualRect mirrors them for right-to-left layouts. Painting, clicks and tooltips all
 * take their rectangles from that helper, so a change of layout belongs there and not in one of
 * the three. Nothing is remembered per row: each call reads the roles again, so the card follows
 * the model as it changes.
 */
#include "screens/staff/staff_card_delegate.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "screens/staff/staff_list_model.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace screens {
namespace {

constexpr int kPadStart = 16;
constexpr int kPadEnd = 12;
constexpr int kIconCircle = 40;
constexpr int kActionSize = 36;
constexpr int kActionGap = 4;
constexpr int kGap = 12;
constexpr int kChipHeight = 24;

// Works on a copy of the view's font, so its family carries over and just the size and weight
// differ. Painting and sizeHint must ask for the same sizes, or the text would outgrow the height
// reserved for it.
QFont sized(const QFont& base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The action slots counted from the card's end: remove access at the very end, the password (or, for a
// record without a login, giving one) before it.
struct ActionSlots {
    QRect password;
    bool givesLogin = false;
    QRect remove;
    int startOfActions = 0; // left edge (left-to-right coordinates) of the first action, or of the padding
};

// Fills the slots from the end inwards, moving end left by 40 (36 and a gap of 4) after each. On a
// card 400 wide at x 0, end starts at 388; remove takes 352 to 387, the password slot 312 to 347,
// and startOfActions becomes 308. Without remove, the password slot itself moves to 352. A slot
// that is not offered stays a null rectangle.
ActionSlots actionSlots(const QRect& card, const QModelIndex& index)
{
    ActionSlots places;
    // QRect::right() is the last pixel inside, one less than left plus width; the 1 makes end the
    // first pixel past the slot.
    int end = card.right() - kPadEnd + 1;
    const int top = card.top() + (card.height() - kActionSize) / 2;
    if (index.data(StaffListModel::CanRemoveRole).toBool()) {
        places.remove = QRect(end - kActionSize, top, kActionSize, kActionSize);
        end -= kActionSize + kActionGap;
    }
    places.givesLogin = index.data(StaffListModel::NoLoginRole).toBool();
    // Giving a login and changing the password share this slot; givesLogin tells which of the two
    // it stands for.
    if (places.givesLogin || index.data(StaffListModel::CanChangePasswordRole).toBool()) {
        places.password = QRect(end - kActionSize, top, kActionSize, kActionSize);
        end -= kActionSize + kActionGap;
    }
    places.startOfActions = end;
    return places;
}

} // namespace

StaffCardDelegate::StaffCardDelegate(const l10n::LocaleProvider& locale, QObject* parent)
    : QStyledItemDelegate(parent), m_locale(locale)
{
}

QRect StaffCardDelegate::actionRect(const QRect& itemRect, Qt::LayoutDirection direction, const QModelIndex& index,
                                    Action action)
{
    const ActionSlots places = actionSlots(itemRect, index);
    QRect logical = places.remove;
    // The shared slot is answered just when the action asked for matches what the slot stands for:
    // GiveLogin with givesLogin true, or ChangePassword with it false. A mismatch gives a null
    // rectangle, which contains no point, so callers can test it without a check of their own.
    if (action != Action::RemoveAccess)
        logical = (action == Action::GiveLogin) == places.givesLogin ? places.password : QRect();
    return logical.isNull() ? QRect() : QStyle::visualRect(direction, itemRect, logical);
}

QSize StaffCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int nameHeight = QFontMetrics(sized(option.font, theme::AppTheme::textPixelSize(theme::TextStyle::Body),
                                              QFont::Bold)).height();
    const int emailHeight = QFontMetrics(sized(option.font, theme::AppTheme::textPixelSize(theme::TextStyle::Caption),
                                               QFont::Normal)).height();
    // The 28 holds the 2 pixels between the two lines and 13 above and below. Lines of 20 and 16
    // need 64, so kCardHeight wins with 68; lines of 28 and 22 need 78 and the card grows. The
    // index is ignored, so rows in the same font are equally high.
    return {320, std::max(kCardHeight, nameHeight + emailHeight + 28)};
}

void StaffCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Qt::LayoutDirection dir = option.direction;
    const QRect card = option.rect;
    // Mirrors a rectangle inside the card: in right-to-left, x 352 to 387 on a card from 0 to 399
    // becomes 12 to 47. Rectangles below are computed left-to-right and pass through this once,
    // just before drawing.
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, card, logical); };
    const bool adminTint = index.data(StaffListModel::AdminTintRole).toBool();
    const QColor tint = adminTint ? AppColors::secondary : AppColors::primary;

    // Both ways out of this method must restore the painter, since the view goes on to use it for
    // other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(dir);

    // The card.
    QPainterPath cardPath;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does not
    // smear it over two rows of pixels.
    cardPath.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    painter->fillPath(cardPath, hovered ? AppColors::compositeOver(AppColors::withOpacity(AppColors::primary, 0.04),
                                                                   AppColors::cardBackground)
                                        : AppColors::cardBackground);
    painter->setPen(QPen(AppColors::divider, 1));
    painter->drawPath(cardPath);

    // Role icon in its tinted circle.
    const QRect circle(card.left() + kPadStart, card.top() + (card.height() - kIconCircle) / 2, kIconCircle, kIconCircle);
    const QRect circleVisual = visual(circle);
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(tint, 0.15));
    painter->drawEllipse(circleVisual);
    // An inset of 9 on each side leaves a 22-pixel icon in the 40-pixel circle; the action icons
    // below get 20 out of 36.
    widgets::IconProvider::paint(painter, circleVisual.adjusted(9, 9, -9, -9),
                                 index.data(StaffListModel::RoleIconRole).toString(), tint);

    // Actions at the end side.
    const ActionSlots places = actionSlots(card, index);
    if (!places.password.isNull()) {
        const QString name = places.givesLogin ? QStringLiteral("login") : QStringLiteral("key");
        widgets::IconProvider::paint(painter, visual(places.password).adjusted(8, 8, -8, -8), name, AppColors::primary,
            dir == Qt::RightToLeft && widgets::IconProvider::pointsAlongText(name));
    }
    if (!places.remove.isNull())
        widgets::IconProvider::paint(painter, visual(places.remove).adjusted(8, 8, -8, -8),
                                     QStringLiteral("person_remove"), theme::AppTheme::errorColor());

    // Role chip before the actions.
    const QFont chipFont = sized(option.font, theme::AppTheme::textPixelSize(theme::TextStyle::Caption), QFont::DemiBold);
    const QString chipText = index.data(StaffListModel::RoleLabelRole).toString();
    // The extra 20 leaves 10 pixels on each side of the centred text.
    const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(chipText) + 20;
    // With actions, the last slot's gap of 4 is already in startOfActions, so just 8 more are
    // taken: 308 becomes 300, which is 12 before the slot at 312. Without actions the chip ends at
    // the card's padding.
    const bool hasActions = !places.password.isNull() || !places.remove.isNull();
    // startOfActions already leaves one action gap after the last action.
    const int chipEnd = places.startOfActions - (hasActions ? kGap - kActionGap : 0);
    // The chip is fixed at its end, so a longer role label grows towards the name and takes room
    // from it.
    const QRect chip(chipEnd - chipWidth, card.top() + (card.height() - kChipHeight) / 2, chipWidth, kChipHeight);
    const QRect chipVisual = visual(chip);
    painter->setBrush(AppColors::withOpacity(tint, 0.18));
    painter->drawRoundedRect(chipVisual, kChipHeight / 2.0, kChipHeight / 2.0);
    painter->setPen(AppColors::onSurface);
    painter->setFont(chipFont);
    painter->drawText(chipVisual, Qt::AlignCenter, chipText);

    // Name and e-mail between the circle and the chip.
    const int textStart = circle.right() + 1 + kGap;
    // The text gets what the chip leaves: with the text starting at 68 and the chip at 220, that
    // is 140. On a narrow card the difference can fall below zero, hence the floor.
    const int textWidth = std::max(0, chip.left() - kGap - textStart);
    const QFont nameFont = sized(option.font, theme::AppTheme::textPixelSize(theme::TextStyle::Body), QFont::Bold);
    const QFont emailFont = sized(option.font, theme::AppTheme::textPixelSize(theme::TextStyle::Caption), QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics emailMetrics(emailFont);
    const int blockHeight = nameMetrics.height() + 2 + emailMetrics.height();
    const int top = card.top() + (card.height() - blockHeight) / 2;
    const QRect nameRect = visual(QRect(textStart, top, textWidth, nameMetrics.height()));
    const QRect emailRect = visual(QRect(textStart, top + nameMetrics.height() + 2, textWidth, emailMetrics.height()));
    // Resolves the side once, to the right in a right-to-left layout, and marks it absolute. The
    // address is later drawn with the painter set to left-to-right, where a relative alignment
    // would put it on the other side from the name.
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(nameFont);
    painter->setPen(AppColors::onSurface);
    painter->drawText(nameRect, int(start), nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(emailFont);
    painter->setPen(AppColors::mutedText);
    // The notice is in the interface language, so it is drawn before the painter is switched to
    // left-to-right for an address.
    if (places.givesLogin) {
        painter->drawText(emailRect, int(start),
            emailMetrics.elidedText(m_locale.strings().staffNoLogin(), Qt::ElideRight, textWidth));
        painter->restore();
        return;
    }
    // An address reads left to right in every language.
    painter->setLayoutDirection(Qt::LeftToRight);
    painter->drawText(emailRect, int(start),
                      emailMetrics.elidedText(index.data(StaffListModel::EmailRole).toString(), Qt::ElideRight, textWidth));
    painter->restore();
}

// The order of the loop does not matter: the slots do not overlap, and for one index
// ChangePassword and GiveLogin cannot both have a rectangle.
std::optional<StaffCardDelegate::Action> StaffCardDelegate::actionAt(const QPoint& pos, const QStyleOptionViewItem& option,
                                                                    const QModelIndex& index) const
{
    for (const Action action : { Action::ChangePassword, Action::GiveLogin, Action::RemoveAccess }) {
        if (actionRect(option.rect, option.direction, index, action).contains(pos))
            return action;
    }
    return std::nullopt;
}

bool StaffCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (const auto action = actionAt(mouse->position().toPoint(), option, index)) {
                // The index is good only until the model changes, so a receiver that opens a
                // dialog should copy what it needs first, as StaffScreen does.
                emit actionTriggered(index, *action);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool StaffCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        if (const auto action = actionAt(event->pos(), option, index)) {
            const l10n::AppStrings& s = m_locale.strings();
            const QString tip = *action == Action::ChangePassword ? s.changePassword()
                : *action == Action::GiveLogin                    ? s.giveLogin()
                                                                  : s.removeAccess();
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
        // Over the rest of the card a tip left from an action is taken down, and the event still
        // counts as handled.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace screens
