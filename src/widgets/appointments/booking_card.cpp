/*
 * Lays out one booking as a framed column of labels, built once in the constructor and not
 * refreshed later, so a changed booking needs a new card. The status picks a single colour through
 * statusColor, and that colour tints the clock, the time and the chip. Duration, notes and the
 * cancel button are added only when the booking has them to show. Pressing cancel emits
 * cancelRequested with the card's own copy of the booking and leaves the card as it is.
 */
#include "widgets/appointments/booking_card.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "l10n/day_names.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

namespace booking_card_detail {

constexpr QRgb kCompletedGreen = AppColors::kSuccessInk;

// The label belongs to parent, so callers only have to place it in a layout. The pixel size is
// used as given.
QLabel* cardText(const QString& text, int pixelSize, bool bold, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    // A palette, not a style sheet: cards come by the dozen and every style sheet costs its own style.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace booking_card_detail

// A status not named here, scheduled included, falls through to the primary colour, so an unknown
// value still gets a readable card.
QColor BookingCard::statusColor(const QString& status)
{
    if (status == models::BookingStatus::completed)
        return QColor::fromRgba(booking_card_detail::kCompletedGreen);
    if (status == models::BookingStatus::cancelled || status == QLatin1String("no_show"))
        return QColor::fromRgba(theme::AppTheme::kErrorColor);
    return AppColors::primary;
}

BookingCard::BookingCard(const models::Booking& booking, bool canCancel, const l10n::AppStrings& strings,
                         QWidget* parent)
    : QFrame(parent), m_booking(booking)
{
    namespace bcd = booking_card_detail;
    setObjectName(QStringLiteral("bookingCard"));
    // The selector names this one object because QLabel is itself a QFrame: a plain QFrame rule
    // would put a border around each label inside the card.
    setStyleSheet(QStringLiteral("QFrame#bookingCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppColors::cardBackground.name(QColor::HexArgb), AppColors::divider.name(QColor::HexArgb)));
    const QColor colour = statusColor(booking.status);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* clock = new QLabel(this);
    clock->setPixmap(IconProvider::icon(QStringLiteral("schedule"), colour, 20).pixmap(20, 20));
    top->addWidget(clock);
    auto* time = bcd::cardText(l10n::clockTime(strings, booking.timeSlot), 18, true, colour, this);
    time->setObjectName(QStringLiteral("bookingTime"));
    top->addWidget(time);
    top->addStretch(1);
    auto* chip = bcd::cardText(
        l10n::AppStringsLabels::bookingStatusLabel(strings, booking.status).toUpper(), 11, true, colour, this);
    chip->setObjectName(QStringLiteral("bookingStatusChip"));
    // The chip needs a style sheet for its rounded background and padding. The names carry the
    // alpha; a plain name() would drop the 0.1 opacity and hide the text on a background of its
    // own colour.
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                            .arg(colour.name(QColor::HexArgb), AppColors::withOpacity(colour, 0.1).name(QColor::HexArgb)));
    top->addWidget(chip);
    column->addLayout(top);

    auto* title = bcd::cardText(inReadingDirection(booking.title, strings.direction()), 15, true, AppColors::onSurface,
                                this);
    title->setObjectName(QStringLiteral("bookingTitle"));
    title->setWordWrap(true);
    column->addWidget(title);

    // Tests presence, not value: a stored 0 would still get its line.
    if (booking.durationMinutes) {
        auto* duration = bcd::cardText(strings.minuteCount(*booking.durationMinutes), 13, false,
            AppColors::mutedText, this);
        duration->setObjectName(QStringLiteral("bookingDuration"));
        column->addWidget(duration);
    }
    // Absent and empty notes are treated alike and add no line.
    const QString notes = booking.notes.value_or(QString());
    if (!notes.isEmpty()) {
        auto* line = bcd::cardText(inReadingDirection(notes, strings.direction()), 11, false, AppColors::onSurface, this);
        line->setObjectName(QStringLiteral("bookingNotes"));
        QFont f = line->font();
        f.setItalic(true);
        line->setFont(f);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // When either condition fails m_cancel stays null, so users of cancelButton() must check it.
    if (canCancel && booking.status == models::BookingStatus::scheduled) {
        m_cancel = new QPushButton(strings.cancelBooking(), this);
        m_cancel->setObjectName(QStringLiteral("cancelBooking"));
        m_cancel->setProperty("variant", QStringLiteral("text"));
        m_cancel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme::AppTheme::kErrorColor).name()));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(m_cancel);
        column->addLayout(row);
        // Sends the stored copy, since the constructor's reference may be gone by the time of the
        // click.
        connect(m_cancel, &QPushButton::clicked, this, [this] { emit cancelRequested(m_booking); });
    }
}

} // namespace widgets
