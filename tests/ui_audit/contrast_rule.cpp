#include "ui_audit/audit_rules.h"

#include "utils/readable_ink.h"
#include "widgets/workspace/ribbon_scroller.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRegion>
#include <QTextDocument>
#include <algorithm>

namespace uiaudit {

namespace {

// Large text (18 points, or 14 points bold) is read at a lower contrast: the rule asks 3:1 of it.
bool isLargeText(const QFont& font)
{
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18.0 || (font.bold() && points >= 14.0);
}

QString shownTextOf(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return {};
}

} // namespace

// Text a person must read stands out from what is behind it by at least 4.5:1 (3:1 for large text), the
// contrast rule of the web's accessibility guidelines. Measured on the painted window: the ground is the
// colour most of the widget shows, the ink the pixel that stands out most from it. A disabled control is
// exempt, as the rule has it.
void checkContrast(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    const QString shown = shownTextOf(w);
    if (!scope.shot || scope.shot->depth() != 32 || !w->isEnabled()
        || std::none_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return; // no text, or a pictograph alone (an emoji draws in its own colours)
    // Text fading in or out (a rotating message) is looked at once it stands.
    for (const QWidget* at = w; at && at != scope.window; at = at->parentWidget()) {
        if (const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(at->graphicsEffect());
            fade && fade->isEnabled() && fade->opacity() < 1.0)
            return;
    }
    const QRect seen = visiblePart(w, w->contentsRect(), scope.window);
    if (seen.width() < 4 || seen.height() < 4)
        return;
    // Only what is in sight of the text counts: a mask on the way up hides (a strip hides a command cut by its
    // edge so), and so does what is laid over it (a strip's cover at its edge).
    QRegion inSight(seen);
    QRegion covered;
    for (const QWidget* holder = w; holder && holder != scope.window; holder = holder->parentWidget()) {
        const QPoint origin = holder->mapTo(scope.window, QPoint(0, 0));
        if (!holder->mask().isEmpty())
            inSight &= holder->mask().translated(origin);
        const QWidget* parent = holder->parentWidget();
        if (!parent)
            break;
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(holder)) + 1; i > 0 && i < siblings.size(); ++i) {
            const auto* over = qobject_cast<const QWidget*>(siblings.at(i));
            if (!over || !over->isVisible() || over->isWindow())
                continue;
            const QRegion shape = over->mask().isEmpty() ? QRegion(over->rect()) : over->mask();
            covered += shape.translated(over->mapTo(scope.window, QPoint(0, 0)));
        }
    }
    // The text's own part of a one-line plain label: around it the label shows its ground alone.
    QRegion whole(QRect(w->mapTo(scope.window, w->contentsRect().topLeft()), w->contentsRect().size()));
    if (const auto* label = qobject_cast<const QLabel*>(w);
        label && !label->wordWrap() && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
        if (const std::optional<QRect> drawn = widgets::drawnPartOf(w)) {
            inSight &= QRect(w->mapTo(scope.window, drawn->topLeft()), drawn->size());
            whole &= QRect(w->mapTo(scope.window, drawn->topLeft()), drawn->size());
        }
    }
    // Text mostly out of sight (scrolled past the edge) or under something else is not judged by the slivers
    // left in sight: the tops of letters are their faint edges (what covers it is looked at on its own).
    const auto pixelsOf = [](const QRegion& region) {
        qint64 sum = 0;
        for (const QRect& r : region)
            sum += qint64(r.width()) * r.height();
        return sum;
    };
    const QRegion uncovered = inSight - covered;
    if (pixelsOf(uncovered) * 2 < pixelsOf(whole))
        return;
    inSight = uncovered;
    if (inSight.isEmpty())
        return;
    const double ratio = scope.shot->devicePixelRatio();
    const QRect area = QRect(QPoint(int(seen.left() * ratio), int(seen.top() * ratio)),
        QSize(int(seen.width() * ratio), int(seen.height() * ratio)))
                           .intersected(scope.shot->rect());
    if (area.isEmpty())
        return;
    const int step = area.width() * area.height() > 60000 ? 2 : 1;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        const auto* line = reinterpret_cast<const QRgb*>(scope.shot->constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += step) {
            if (inSight.contains(QPoint(int(x / ratio), int(y / ratio))))
                ++counts[line[x] | 0xff000000u];
        }
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    double best = 1.0;
    QRgb ink = ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = utils::contrastRatio(QColor(it.key()), QColor(ground));
        if (c > best) {
            best = c;
            ink = it.key();
        }
    }
    if (ink == ground)
        return; // nothing drawn on it in sight
    const double needed = isLargeText(w->font()) ? 3.0 : 4.5;
    if (best + 0.05 < needed)
        faults.append({ FaultKind::lowContrast, describe(w),
            QStringLiteral("text %1 on %2: %3:1, needs %4:1")
                .arg(QColor(ink).name(), QColor(ground).name())
                .arg(best, 0, 'f', 2)
                .arg(needed, 0, 'f', 1) });
}

} // namespace uiaudit
