/*
 * Draws one lab order as a card straight onto the view's painter, without child widgets. paint()
 * reads the entry by row number from the delegate's own model pointer, lays it out in
 * left-to-right coordinates, and passes rectangles through placed() to mirror them for
 * right-to-left languages. The static text helpers supply the chip, the facts and the time. The
 * strings must be set before anything is painted, and the tile width and clinic flag before the
 * view measures the cards, because sizeHint() and paint() both depend on them.
 */
#include "screens/lab/lab_card_delegate.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "screens/lab/lab_board_model.h"
#include "utils/date_helpers.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"

#include <QPainter>
#include <QPainterPath>

namespace screens {
namespace {

const QColor kPendingColour = AppColors::warningInk;
const QColor kDoneColour = AppColors::successInk;
constexpr int kLabCardPad = 12;

// A rectangle given in left-to-right terms, mirrored inside the card for right-to-left layouts.
QRect placed(const QRect& card, const QRect& ltr, bool rtl)
{
    if (!rtl)
        return ltr;
    QRect mirrored = ltr;
    // QRect::right() is left + width - 1, so this sum keeps the gap to the card's edge exact. In a
    // card spanning 0 to 99, a rectangle at 10 with width 20 ends at 29 and moves to 0 + 99 - 29 =
    // 70, ending at 89: again 10 pixels from the edge.
    mirrored.moveLeft(card.left() + card.right() - ltr.right());
    return mirrored;
}

} // namespace

LabCardDelegate::LabCardDelegate(const LabBoardModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

// A dental case shows its stage instead of its status, while the accent colour in paint() still
// follows the status.
QString LabCardDelegate::chipText(const l10n::AppStrings& s, const LabBoardEntry& entry)
{
    if (entry.test.isDentalCase())
        return models::dentalCaseStageLabel(s, entry.test.stage);
    return entry.test.status == models::LabTestStatus::pending ? s.pending() : s.completedStatus();
}

// Joins the facts that are present, in a fixed order: teeth, shade, material, due date. Teeth 11
// and 12 with just a material give "11, 12 · zirconia". A test that is not a dental case gives an
// empty text, and paint() then leaves that line blank.
QString LabCardDelegate::factsLine(const l10n::AppStrings& s, const LabBoardEntry& entry)
{
    const models::LabTest& test = entry.test;
    if (!test.isDentalCase())
        return {};
    QStringList facts;
    if (!test.toothNumbers.isEmpty()) {
        QStringList teeth;
        for (int tooth : test.toothNumbers)
            teeth.append(QString::number(tooth));
        facts.append(teeth.join(QStringLiteral(", ")));
    }
    if (test.shade && !test.shade->isEmpty())
        facts.append(s.shade() + QStringLiteral(": ") + *test.shade);
    if (test.material && !test.material->isEmpty())
        facts.append(*test.material);
    if (test.dueDate)
        facts.append(s.dueDate() + QLatin1Char(' ') + utils::showDayMonth(*test.dueDate));
    return facts.join(QStringLiteral(" · "));
}

QString LabCardDelegate::timeText(const l10n::AppStrings& strings, const LabBoardEntry& entry)
{
    // The twelve-hour clock with the day half in the card's language, Western digits.
    return l10n::clockTime(strings, entry.test.orderedAt.toLocalTime().time(), true);
}

QSize LabCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The spacing is part of the cell: a tile 450 wide asks for 466, and paint() insets the card
    // by half the spacing.
    return QSize(m_tileWidth + kSpacing, tileHeight() + kSpacing);
}

void LabCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is looked up in m_model, not in the index's own model, so the view must show that
    // same model in the same order.
    if (!m_strings || !index.isValid() || index.row() >= m_model->rowCount())
        return;
    const l10n::AppStrings& s = *m_strings;
    const LabBoardEntry& entry = m_model->entryAt(index.row());
    const bool pending = entry.test.status == models::LabTestStatus::pending;
    const QColor accent = pending ? kPendingColour : kDoneColour;
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect card = QRect(option.rect.topLeft() + QPoint(kSpacing / 2, kSpacing / 2), QSize(m_tileWidth, tileHeight()));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pending) {
        // Raised: a soft shadow under the card.
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColors::shadow);
        painter->drawRoundedRect(QRectF(card).translated(0, 3), 12, 12);
    }
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setBrush(hovered ? AppColors::compositeOver(AppColors::withOpacity(accent, 0.06), AppColors::cardBackground)
                              : AppColors::cardBackground);
    painter->setPen(QPen(AppColors::withOpacity(accent, pending ? 0.7 : 0.35), pending ? 1.5 : 1));
    // Half a pixel inwards puts the centre of a one-pixel outline on pixel centres, which keeps
    // the straight edges sharp.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QRect inner = card.adjusted(kLabCardPad, kLabCardPad, -kLabCardPad, -kLabCardPad);
    QFont base = option.font;
    const QFontMetrics baseMetrics(base);
    int y = inner.top();

    if (m_showsClinic && !entry.clinic.name.isEmpty()) {
        widgets::IconProvider::paint(painter, placed(card, QRect(inner.left(), y, 16, 16), rtl),
                                     QStringLiteral("local_hospital"), AppColors::primary);
        painter->setPen(AppColors::mutedText);
        const QRect line = placed(card, QRect(inner.left() + 22, y, inner.width() - 22, 18), rtl);
        painter->drawText(line, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                          baseMetrics.elidedText(entry.clinic.name, Qt::ElideRight, line.width()));
        // These 22 pixels are the difference between the two tile heights, 152 and 130, so the
        // rows below keep the same room either way.
        y += 22;
    }

    // Status chip at the end of the name line.
    QFont chipFont = widgets::scaledFont(base, 0.85);
    chipFont.setBold(true);
    const QFontMetrics chipMetrics(chipFont);
    const QString chip = chipText(s, entry);
    // The chip is measured before the name, since the name gets what is left of the line less an 8
    // pixel gap.
    const int chipWidth = chipMetrics.horizontalAdvance(chip) + 16;
    const QRect chipRect = placed(card, QRect(inner.right() - chipWidth + 1, y, chipWidth, 22), rtl);
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(accent, 0.12));
    painter->drawRoundedRect(chipRect, 11, 11);
    painter->setFont(chipFont);
    painter->setPen(accent);
    painter->drawText(chipRect, Qt::AlignCenter, chip);

    QFont nameFont = widgets::scaledFont(base, 1.1);
    nameFont.setBold(true);
    const QFontMetrics nameMetrics(nameFont);
    painter->setFont(nameFont);
    painter->setPen(AppColors::onSurface);
    const QRect nameRect = placed(card, QRect(inner.left(), y, inner.width() - chipWidth - 8, 22), rtl);
    painter->drawText(nameRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                      nameMetrics.elidedText(entry.test.testName, Qt::ElideRight, nameRect.width()));
    y += 26;

    painter->setFont(base);
    const QString facts = factsLine(s, entry);
    if (!facts.isEmpty()) {
        painter->setPen(AppColors::mutedText);
        const QRect line = placed(card, QRect(inner.left(), y, inner.width(), 18), rtl);
        painter->drawText(line, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                          baseMetrics.elidedText(facts, Qt::ElideRight, line.width()));
    }

    // Bottom row: patient and time at the start, the upload mark or the thumbnail at the end.
    const int bottom = inner.bottom() + 1;
    const QString address = LabBoardModel::thumbnailAddress(entry.test);
    int endWidth = 0;
    if (pending) {
        const QString upload = s.uploadResult();
        // Room for the icon (18), the gap to the text (4) and 2 to spare.
        endWidth = baseMetrics.horizontalAdvance(upload) + 24;
        const QRect icon = placed(card, QRect(inner.right() - endWidth + 1, bottom - 20, 18, 18), rtl);
        widgets::IconProvider::paint(painter, icon, QStringLiteral("upload_file"), kPendingColour);
        painter->setPen(kPendingColour);
        const QRect text = placed(card, QRect(inner.right() - endWidth + 23, bottom - 22, endWidth - 22, 22), rtl);
        painter->drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), upload);
    } else if (!address.isEmpty()) {
        endWidth = 48;
        const QRect thumb = placed(card, QRect(inner.right() - 47, bottom - 48, 48, 48), rtl);
        // The first call for an address starts its download; until the picture arrives the pixmap
        // is null and a plain block is drawn.
        const QPixmap pixmap = m_model->thumbnail(address);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 8, 8);
        painter->save();
        painter->setClipPath(clip);
        if (pixmap.isNull()) {
            painter->fillRect(thumb, AppColors::withOpacity(AppColors::divider, 0.5));
        } else {
            const QPixmap scaled = pixmap.scaled(thumb.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Takes the middle square of the scaled picture. A 400 by 200 picture is cached as 192
            // by 96, becomes 96 by 48 here, and is drawn from x = (96 - 48) / 2 = 24.
            painter->drawPixmap(thumb, scaled, QRect((scaled.width() - 48) / 2, (scaled.height() - 48) / 2, 48, 48));
        }
        painter->restore();
    }
    const QString time = timeText(*m_strings, entry);
    const int timeWidth = baseMetrics.horizontalAdvance(time) + 8;
    painter->setPen(AppColors::mutedText);
    int x = inner.left();
    const int free = inner.width() - endWidth - 8;
    // A narrow card drops the patient's name first, then the time, rather than drawing them over the end mark.
    const bool timeFits = timeWidth <= free;
    // The name needs at least 40 pixels once the time and 28 for icon and gaps are taken off. With
    // 150 free and a time of 70, 52 remain and the name is drawn; with 130 free, 32 remain and it
    // is left out.
    if (timeFits && free - timeWidth - 28 >= 40 && entry.test.patientName && !entry.test.patientName->isEmpty()) {
        widgets::IconProvider::paint(painter, placed(card, QRect(x, bottom - 20, 16, 16), rtl), QStringLiteral("person"),
                                     AppColors::mutedText);
        const int nameWidth = std::max(0, free - timeWidth - 28);
        const QRect name = placed(card, QRect(x + 20, bottom - 22, nameWidth, 22), rtl);
        painter->setPen(AppColors::onSurface);
        painter->drawText(name, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                          baseMetrics.elidedText(*entry.test.patientName, Qt::ElideRight, nameWidth));
        // Advances by the width of the text as drawn, so the time follows a short name closely
        // instead of standing at the end of the reserved space.
        x += 20 + baseMetrics.horizontalAdvance(baseMetrics.elidedText(*entry.test.patientName, Qt::ElideRight, nameWidth)) + 12;
    }
    painter->setPen(AppColors::mutedText);
    // The time is a left-to-right run whatever the layout.
    painter->setLayoutDirection(Qt::LeftToRight);
    if (timeFits)
        painter->drawText(placed(card, QRect(x, bottom - 22, timeWidth, 22), rtl), Qt::AlignVCenter | Qt::AlignHCenter, time);
    painter->restore();
}

} // namespace screens
