/*
 * Offers calling, messaging or copying a patient's number in a small modal sheet, then carries out
 * the choice once the sheet has closed. Each ContactTile click stores its Action in the sheet and
 * accepts it; showContactOptions reads that value and passes the number to ContactService or the
 * clipboard. The sheet itself performs nothing, so closing it without a click leaves Action::None
 * and has no effect. Notices appear over the widget that opened the sheet, as long as it still
 * exists.
 */
#include "widgets/patients/contact_options_sheet.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/patients/contact_service.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStylePainter>
#include <QVBoxLayout>

namespace widgets {

namespace {

constexpr QRgb kContactMessageGreen = 0xFF25A244;
constexpr int kContactBadgeSize = 40;

// Puts the dialable form on the clipboard, not the form the sheet displays. It serves the copy row
// and also the call row when no dialer opens, with a different notice for each.
void copyPatientNumber(QWidget* anchor, const QString& phone, const QString& notice)
{
    QGuiApplication::clipboard()->setText(services::ContactService::dialable(phone));
    MessageBar::showInfo(anchor, notice);
}

} // namespace

ContactTile::ContactTile(const QString& iconName, const QColor& color, const QString& label, QWidget* parent)
    : RowButton(parent)
    , m_iconName(iconName)
    , m_color(color)
{
    // The text and icon are set on the button although paintEvent draws the badge itself, because
    // the row takes its layout from them.
    setText(label);
    setIconSize(QSize(kContactBadgeSize, kContactBadgeSize));
    // The badge is painted here; the icon only reserves its place in the row.
    setIcon(IconProvider::icon(iconName, color, 22));
    setStartPadding(16);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
}

void ContactTile::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    paintFrame(painter);

    painter.setRenderHint(QPainter::Antialiasing);
    const QRect badge = iconArea();
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::withOpacity(m_color, 0.12));
    painter.drawEllipse(badge);
    // Nine pixels off each side of a 40-pixel badge leave 22 for the glyph, the size given to
    // setIcon in the constructor.
    IconProvider::paint(&painter, badge.adjusted(9, 9, -9, -9), m_iconName, m_color);

    QFont label = font();
    label.setWeight(QFont::DemiBold);
    paintLabel(painter, AppColors::onSurface, label);
}

ContactOptionsSheet::ContactOptionsSheet(const l10n::AppStrings& strings, const QString& name, const QString& phone,
                                         QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setLayoutDirection(strings.direction());
    setWindowTitle(name);
    setObjectName(QStringLiteral("contactOptionsSheet"));
    // The selector uses the object name set above, so the background applies to the sheet and not
    // to its children; the two names must stay equal.
    setStyleSheet(QStringLiteral("#contactOptionsSheet { background: %1; }").arg(AppColors::cardBackground.name()));
    setMinimumWidth(340);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 16, 8, 16);
    layout->setSpacing(0);

    auto* nameLabel = new QLabel(this);
    QFont nameFont = nameLabel->font();
    nameFont.setBold(true);
    // pixelSize() is -1 for a font sized in points, and 17 is used then. A 14-pixel font gives
    // 16.1, rounded to 16.
    nameFont.setPixelSize(qRound(nameFont.pixelSize() > 0 ? nameFont.pixelSize() * 1.15 : 17));
    nameLabel->setFont(nameFont);
    // Measured with the enlarged bold font, since the plain one would cut at the wrong place. The
    // window title keeps the full name.
    nameLabel->setText(QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, 300));
    nameLabel->setContentsMargins(16, 0, 16, 2);
    layout->addWidget(nameLabel);

    auto* phoneLabel = new QLabel(services::ContactService::shown(phone), this);
    phoneLabel->setContentsMargins(16, 0, 16, 8);
    QPalette faded = phoneLabel->palette();
    faded.setColor(QPalette::WindowText, AppColors::mutedText);
    phoneLabel->setPalette(faded);
    // A number reads left to right in every language.
    phoneLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    layout->addWidget(phoneLabel);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // HexArgb keeps the 12 percent opacity in the colour text; the plain name() would drop it and
    // draw a solid line.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::withOpacity(AppColors::onSurface, 0.12).name(QColor::HexArgb)));
    layout->addWidget(divider);
    layout->addSpacing(4);

    m_call = new ContactTile(QStringLiteral("call"), AppColors::primary, strings.call(), this);
    m_message = new ContactTile(QStringLiteral("chat"), QColor::fromRgba(kContactMessageGreen), strings.whatsapp(), this);
    m_copy = new ContactTile(QStringLiteral("content_copy"), AppColors::mutedText,
                             strings.copyNumber(), this);
    for (auto [tile, action] : {std::pair{m_call, Action::Call}, std::pair{m_message, Action::Message},
                                std::pair{m_copy, Action::Copy}}) {
        layout->addWidget(tile);
        // The lambda holds its own copy, so each tile keeps its action after the loop has moved
        // on.
        const Action chosen = action;
        connect(tile, &QAbstractButton::clicked, this, [this, chosen] {
            // Stored before accept(), because the caller reads the choice as soon as the sheet has
            // closed.
            m_chosen = chosen;
            accept();
        });
    }
    layout->addSpacing(8);
}

void showContactOptions(QWidget* context, const l10n::AppStrings& strings, const QString& name,
                        const QString& phone, const QString& message)
{
    if (phone.trimmed().isEmpty()) {
        MessageBar::showInfo(context, strings.noPhoneNumber());
        return;
    }
    // The sheet runs its own event loop, in which the opening widget can be destroyed; the pointer
    // then turns null.
    QPointer<QWidget> anchor(context);
    const ContactOptionsSheet::Action chosen = execOwnedDialog(
        new ContactOptionsSheet(strings, name, phone, context), [](ContactOptionsSheet* d) { return d->chosen(); });
    const services::ContactService contacts;
    switch (chosen) {
    case ContactOptionsSheet::Action::Call:
        // The call is tried even when the anchor is gone; only the fallback, copying the number
        // with a notice, needs it.
        if (!contacts.call(phone) && anchor)
            copyPatientNumber(anchor, phone, strings.couldNotOpenDialer());
        break;
    case ContactOptionsSheet::Action::Message:
        contacts.whatsapp(phone, message);
        break;
    case ContactOptionsSheet::Action::Copy:
        if (anchor)
            copyPatientNumber(anchor, phone, strings.numberCopied());
        break;
    case ContactOptionsSheet::Action::None:
        break;
    }
}

} // namespace widgets
