#include "screens/display/queue_display_board.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/text_direction.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace screens {
namespace {

const QColor kBoardText(Qt::white);
const QColor kBoardGround = QColor::fromRgba(0xFF1E293B);

// The clinic's colour, brightened until it stands out on the room's dark background.
QColor boardAccent()
{
    QColor accent = AppColors::primary;
    if (accent.value() < 170)
        accent = QColor::fromHsv(accent.hsvHue(), accent.hsvSaturation(), 170, accent.alpha());
    return accent;
}

QFont boardFont(int pixelSize, bool bold)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The font at that size, or smaller down to the floor, whichever first holds the text whole in the width.
QFont boardFontToFit(int pixelSize, int floor, bool bold, const QString& text, int width)
{
    int size = pixelSize;
    while (size > floor && QFontMetrics(boardFont(size, bold)).horizontalAdvance(text) > width)
        size -= std::max(1, size / 20);
    return boardFont(std::max(size, floor), bold);
}

} // namespace

QueueDisplayBoard::QueueDisplayBoard(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("queueDisplayBoard"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_names.nameMode = models::DisplayNameModes::none;
}

QList<models::QueueEntry> QueueDisplayBoard::queueDisplayEntries(const QList<models::QueueEntry>& entries)
{
    QList<models::QueueEntry> shown;
    for (const models::QueueEntry& e : entries) {
        if (e.isQueue() && (e.isWaiting() || e.isInProgress()))
            shown.append(e);
    }
    return shown;
}

void QueueDisplayBoard::setEntries(const QList<models::QueueEntry>& entries)
{
    m_entries = queueDisplayEntries(entries);
    update();
    emit entriesChanged();
}

void QueueDisplayBoard::setNameMode(const QString& nameMode)
{
    if (m_names.nameMode == nameMode)
        return;
    m_names.nameMode = nameMode;
    update();
}

QString QueueDisplayBoard::headerText() const
{
    return m_strings.nextInLine();
}

QString QueueDisplayBoard::countText() const
{
    return m_strings.patientsWaitingCount(int(m_entries.size()));
}

QList<QueueDisplayBoard::CardText> QueueDisplayBoard::cardTexts() const
{
    QList<CardText> cards;
    const QString positionLine = m_strings.position() + QStringLiteral(": ");
    for (const models::QueueEntry& e : m_entries) {
        CardText card;
        card.highlighted = e.isInProgress();
        if (card.highlighted)
            card.banner = m_strings.nowServing().toUpper();
        const std::optional<QString> name = m_names.nameFor(e.patientName);
        if (name) {
            card.large = *name;
            card.small = positionLine + e.ticketNumber;
        } else {
            card.large = positionLine + e.ticketNumber;
        }
        cards.append(card);
    }
    return cards;
}

double QueueDisplayBoard::typeScale() const
{
    return std::clamp(height() / 720.0, 0.75, 2.5);
}

void QueueDisplayBoard::paintEvent(QPaintEvent*)
{
    ++m_paints;
    m_cutAName = false;
    m_firstNamePixels = 0;
    // Every size below is for a window 720 high: a large screen across the room shows the same board larger.
    const double k = typeScale();
    const auto px = [k](int pixels) { return int(std::lround(pixels * k)); };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Its own dark ground, whatever the palette puts behind it: the board's text is white.
    p.fillRect(rect(), kBoardGround);
    p.setLayoutDirection(layoutDirection());
    const Qt::LayoutDirection dir = layoutDirection();
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    const QColor primary = boardAccent();
    const int margin = px(24);
    const int inner = width() - 2 * margin;

    // Header: the title at the start, the count pill at the end. Both shrink to fit a narrow window; when the
    // title still does not fit beside the pill, the pill goes under it. Neither is ever cut.
    const int headerHeight = px(64);
    const QString header = headerText();
    const QString count = countText();
    const int pillPadding = px(40);
    const QFont pillFont = boardFontToFit(px(22), px(14), true, count, inner - pillPadding);
    const int pillWidth = std::min(inner, QFontMetrics(pillFont).horizontalAdvance(count) + pillPadding);
    // Beside the pill only while the title fits there at its full size, with room to spare: a title shrunk to
    // fit the gap exactly was still elided when drawn ("دۆرا پا…" in Badini), the measured and the drawn widths
    // of a Kurdish text differing by a few pixels.
    const bool beside
        = QFontMetrics(boardFont(px(40), true)).horizontalAdvance(header) + px(16) <= inner - pillWidth - px(16);
    const QRect titleBox(margin, margin, beside ? inner - pillWidth - px(16) : inner, headerHeight);
    const QRect pillBox = beside ? QRect(margin + inner - pillWidth, margin + px(10), pillWidth, headerHeight - px(20))
                                 : QRect(margin, margin + headerHeight, pillWidth, headerHeight - px(20));
    const QRect title = visual(titleBox);
    const QRect pill = visual(pillBox);
    const QFont titleFont = boardFontToFit(px(40), px(24), true, header, title.width() - px(8));
    p.setFont(titleFont);
    const QString shownTitle = QFontMetrics(p.font()).elidedText(header, Qt::ElideRight, title.width());
    const QString shownCount = QFontMetrics(pillFont).elidedText(count, Qt::ElideRight, pill.width() - px(16));
    // Cut is what is drawn cut, as drawn: the audit reads it.
    setProperty(widgets::kTextCutProperty, shownTitle != header || shownCount != count);
    p.setPen(kBoardText);
    p.drawText(title, int(start), shownTitle);
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    p.setPen(AppColors::onPrimary);
    p.setFont(pillFont);
    p.drawText(pill, Qt::AlignCenter, shownCount);

    const int top = (beside ? margin + headerHeight : pillBox.bottom() + 1) + px(16);
    if (m_entries.isEmpty()) {
        const int size = std::min(px(160), std::max(48, height() - top - margin));
        const QRect icon((width() - size) / 2, top + (height() - top - size) / 2, size, size);
        widgets::IconProvider::paint(&p, icon, QStringLiteral("check_circle"), QColor(255, 255, 255, 40));
        return;
    }

    const QList<CardText> cards = cardTexts();
    const QFont large = boardFont(px(36), true);
    const QFont largeAlone = boardFont(px(40), true);
    const QFont small = boardFont(px(20), false);
    const QFont banner = boardFont(px(18), true);
    const int circle = px(80);
    // Tall enough for the banner, the name and the ticket in the script's own line heights.
    const int cardHeight = std::max(circle + px(32),
        QFontMetrics(banner).height() + QFontMetrics(large).height() + QFontMetrics(small).height() + px(16));
    const int gap = px(16);
    int y = top;
    // Only whole cards: the room sees the first ones in full rather than a cut-off last one.
    for (int i = 0; i < cards.size() && (i == 0 || y + cardHeight <= height()); ++i) {
        const CardText& card = cards.at(i);
        const QRect box(margin, y, inner, cardHeight);
        QColor fill = card.highlighted ? primary : QColor(255, 255, 255);
        fill.setAlpha(card.highlighted ? 60 : 18);
        p.setBrush(fill);
        if (card.highlighted)
            p.setPen(QPen(primary, 2));
        else
            p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), px(16), px(16));

        const QRect circleRect
            = visual(QRect(box.left() + px(20), box.top() + (cardHeight - circle) / 2, circle, circle));
        p.setPen(card.highlighted ? Qt::NoPen : QPen(primary, 2));
        p.setBrush(card.highlighted ? primary : QColor(255, 255, 255, 20));
        p.drawEllipse(circleRect);
        p.setPen(card.highlighted ? AppColors::onPrimary : kBoardText);
        p.setFont(boardFont(px(34), true));
        p.drawText(circleRect, Qt::AlignCenter, QString::number(m_entries.at(i).position));

        const int textLeft = box.left() + px(20) + circle + px(24);
        const int textWidth = box.right() - px(20) - textLeft;
        // A long name gives up some of its size before any of its letters: the room reads the whole name.
        const QFont& roomy = card.small.isEmpty() && card.banner.isEmpty() ? largeAlone : large;
        const QFont name = boardFontToFit(roomy.pixelSize(), roomy.pixelSize() / 2, true, card.large, textWidth);
        if (i == 0)
            m_firstNamePixels = name.pixelSize();
        m_cutAName = m_cutAName || QFontMetrics(name).horizontalAdvance(card.large) > textWidth
            || (!card.small.isEmpty() && QFontMetrics(small).horizontalAdvance(card.small) > textWidth);
        const int largeHeight = QFontMetrics(roomy).height();
        const int bannerHeight = card.banner.isEmpty() ? 0 : QFontMetrics(banner).height();
        const int smallHeight = card.small.isEmpty() ? 0 : QFontMetrics(small).height();
        int ty = box.top() + (cardHeight - bannerHeight - largeHeight - smallHeight) / 2;
        if (!card.banner.isEmpty()) {
            p.setFont(banner);
            p.setPen(primary.lighter(140));
            p.drawText(visual(QRect(textLeft, ty, textWidth, bannerHeight)), int(start), card.banner);
            ty += bannerHeight;
        }
        p.setFont(name);
        p.setPen(kBoardText);
        // A name without Arabic letters reads left to right on an Arabic board too: laid out right to left,
        // "Sarah Johnson-…" would show its hyphen and ellipsis before the name.
        const int nameFlags = int(start) | (utils::isRtlText(card.large) ? 0 : int(Qt::TextForceLeftToRight));
        p.drawText(visual(QRect(textLeft, ty, textWidth, largeHeight)), nameFlags,
            QFontMetrics(name).elidedText(card.large, Qt::ElideRight, textWidth));
        ty += largeHeight;
        if (!card.small.isEmpty()) {
            p.setFont(small);
            p.setPen(QColor(255, 255, 255, 150));
            p.drawText(visual(QRect(textLeft, ty, textWidth, smallHeight)), int(start),
                QFontMetrics(small).elidedText(card.small, Qt::ElideRight, textWidth));
        }
        y += cardHeight + gap;
    }
}

} // namespace screens
