/*
 * Paints a square logo from the best source at hand: the clinic's picture, the bundled asset or a
 * drawn letter. The asset is loaded in the constructor, so something can be painted at once, while
 * a coroutine fetches the clinic's picture and repaints when it arrives.
 */
#include "widgets/clinic_logo.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "services/tenant_service.h"

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace widgets {
namespace {

constexpr qreal kCornerRadius = 6.0;

} // namespace

ClinicLogo::ClinicLogo(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    m_asset.load(QStringLiteral(":/") + Brand::logoAsset());
    load();
}

// The lambda captures nothing, because the closure is gone once this statement ends while the
// coroutine may still be waiting; its parameter lives on in the coroutine.
void ClinicLogo::load()
{
    // Runs on by itself; the guard drops the answer when the view is gone before it arrives.
    [](QPointer<ClinicLogo> self) -> QCoro::Task<void> {
        const std::optional<QByteArray> bytes = co_await services::TenantService::clinicLogo();
        QPixmap logo;
        // The guard is tested before any use of self. A missing or unreadable picture leaves the
        // earlier logo showing.
        if (!self || !bytes || !logo.loadFromData(*bytes))
            co_return;
        self->m_logo = logo;
        self->update();
    }(this);
}

QPixmap ClinicLogo::letterFallback(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::secondary);
    painter.drawRoundedRect(QRectF(0, 0, size, size), kCornerRadius, kCornerRadius);
    QFont font = painter.font();
    font.setBold(true);
    // A font's pixel size must be above zero, so a size of 1 gives 1 and not 0; 40 gives 20.
    font.setPixelSize(std::max(1, size / 2));
    painter.setFont(font);
    painter.setPen(AppColors::onSecondary);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("O"));
    return pixmap;
}

void ClinicLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    if (!m_logo.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(square, kCornerRadius, kCornerRadius);
        // The clip rounds the corners of the picture, which is scaled to fill the square.
        painter.setClipPath(clip);
        painter.drawPixmap(square.toRect(), m_logo);
    } else if (!m_asset.isNull()) {
        painter.drawPixmap(square.toRect(), m_asset);
    } else {
        painter.drawPixmap(0, 0, letterFallback(m_size));
    }
}

} // namespace widgets
