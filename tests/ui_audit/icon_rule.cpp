#include "ui_audit/audit_rules.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyleOptionButton>

namespace uiaudit {

namespace {

// The colour most of the button's pixels are painted in: its fill, or what shows through a flat button.
QColor groundOf(const QImage& shot, const QRect& at)
{
    QHash<QRgb, int> counts;
    const QRect inside = at.intersected(shot.rect());
    // Every other pixel is enough to find the colour most of them have.
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    return mostCount < 0 ? QColor() : QColor(most);
}

// How far the icon's most visible pixel stands from the ground it is drawn on: each pixel laid over the ground
// with its own opacity (an outline half transparent still shows), as the sum of the three channels' differences.
int mostVisible(const QAbstractButton* button, const QColor& ground)
{
    const QSize size = button->iconSize().isValid() ? button->iconSize() : QSize(16, 16);
    const QImage image = button->icon()
                             .pixmap(size, QIcon::Normal, button->isChecked() ? QIcon::On : QIcon::Off)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int a = qAlpha(p);
            const auto over = [a](int ink, int base) { return std::abs(ink - base) * a / 255; };
            most = std::max(
                most, over(qRed(p), ground.red()) + over(qGreen(p), ground.green()) + over(qBlue(p), ground.blue()));
        }
    return most;
}

} // namespace

// An icon in the colour of the fill it stands on cannot be seen, and the label beside it stands off centre
// for no visible reason (a primary-coloured icon on a primary button).
void checkIconOnItsButton(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button || button->icon().isNull() || !button->isEnabled() || !scope.shot || scope.shot->isNull())
        return;
    // Only what shows of it: a button scrolled out of its area is looked at where it is seen.
    const QRect seen = visiblePart(button, button->rect(), scope.window);
    if (seen.width() < button->width() / 2 || seen.height() < button->height() / 2)
        return;
    const qreal ratio = scope.shot->devicePixelRatio();
    const QRect at(seen.topLeft() * ratio, seen.size() * ratio);
    const QColor ground = groundOf(*scope.shot, at);
    if (!ground.isValid())
        return;
    const int most = mostVisible(button, ground);
    if (most < 48)
        faults.append({ FaultKind::unseenIcon, describe(w),
            QStringLiteral("the icon stands at most %1 from the %2 it is drawn on").arg(most).arg(ground.name()) });
}

// An unticked check box shows its box: one drawn in the colour it stands on is found only by clicking at
// random ("Pay monthly" showed nothing but its words until it was ticked).
void checkBoxSeen(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* box = qobject_cast<QCheckBox*>(w);
    if (!box || box->isChecked() || !scope.shot || scope.shot->isNull())
        return;
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QRect seen = visiblePart(box, indicator, scope.window);
    if (seen.width() < indicator.width() || seen.height() < indicator.height())
        return;
    const qreal ratio = scope.shot->devicePixelRatio();
    const QRect at(seen.topLeft() * ratio, seen.size() * ratio);
    const QColor ground = groundOf(*scope.shot, QRect(at.topLeft() - QPoint(4, 0), QSize(2, at.height())));
    int most = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x) {
            const QColor p = scope.shot->pixelColor(x, y);
            most = std::max(most,
                std::abs(p.red() - ground.red()) + std::abs(p.green() - ground.green())
                    + std::abs(p.blue() - ground.blue()));
        }
    if (ground.isValid() && most < 48)
        faults.append({ FaultKind::unseenIcon, describe(w),
            QStringLiteral("its box shows nothing on the %1 it stands on").arg(ground.name()) });
}

} // namespace uiaudit
