/*
 * Works out from a process's launch argument which window it is, then supplies that kind's sizes
 * and title, and for a visit window the ids packed as JSON behind the prefix. When a window is
 * shown, its requested size passes two limits in turn: the first screen's size less a margin, then
 * the primary screen's available area. The functions are static and keep no state between calls.
 */
#include "app/window_start.h"

#include "branding/brand.h"
#include "l10n/app_strings.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace app {

WindowKind WindowStart::kindFor(const QString& launchArgument)
{
    // The display argument must match whole, while a visit argument need only begin with its
    // prefix because the JSON follows it. An empty argument gives the main window.
    if (launchArgument == QLatin1String(kQueueDisplayArgument))
        return WindowKind::QueueDisplay;
    if (launchArgument.startsWith(QLatin1String(kVisitPrefix)))
        return WindowKind::VisitWorkspace;
    return WindowKind::Main;
}

WindowSpec WindowStart::specFor(WindowKind kind)
{
    // Window titles are fixed texts, not taken from the text catalogue.
    switch (kind) {
    case WindowKind::QueueDisplay:
        return {kind, QSize(1280, 720), std::nullopt, QStringLiteral("Queue Display")};
    case WindowKind::VisitWorkspace:
        return {kind, QSize(1400, 900), QSize(1100, 700), QStringLiteral("Visit")};
    case WindowKind::Main:
        break;
    }
    return {WindowKind::Main, QSize(1280, 800), QSize(900, 600), QStringLiteral("Orvane")};
}

QString WindowStart::titleFor(WindowKind kind, const l10n::AppStrings& strings)
{
    switch (kind) {
    case WindowKind::QueueDisplay:
        return strings.waitingRoomDisplay();
    case WindowKind::VisitWorkspace:
        return strings.wsGroupVisit();
    case WindowKind::Main:
        break;
    }
    return Brand::name(strings);
}

QVariantMap WindowStart::_parseVisitArgs(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().toVariantMap();
}

VisitLaunch WindowStart::visitLaunchFrom(const QString& launchArgument)
{
    // The prefix's 16 characters are cut off unchecked, so the argument must already have been
    // recognised by kindFor as a visit.
    const QVariantMap args = _parseVisitArgs(launchArgument.mid(int(qstrlen(kVisitPrefix))));
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant v = args.value(QLatin1String(key));
        // No conversion is made: a JSON number 12 under patientId counts as absent, not as "12".
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    };
    const auto id = [&](const char* key) -> std::optional<QString> {
        const auto value = text(key);
        if (!value || value->isEmpty() || value->contains(QLatin1Char('/')))
            return std::nullopt;
        return value;
    };
    VisitLaunch launch;
    launch.patientId = id("patientId").value_or(QString());
    launch.patientName = text("patientName").value_or(QString());
    launch.doctorId = id("doctorId").value_or(QString());
    launch.queueEntryId = id("queueEntryId");
    return launch;
}

QSize WindowStart::fitsOnScreen(const QSize& requested, std::optional<QSize> physicalScreen, double devicePixelRatio)
{
    if (!physicalScreen)
        return requested;
    // Written as a negation so that NaN is turned away along with zero and negative ratios.
    if (!(devicePixelRatio > 0))
        return requested;
    const double logicalWidth = physicalScreen->width() / devicePixelRatio;
    const double logicalHeight = physicalScreen->height() / devicePixelRatio;
    // A 1920x1080 screen at ratio 1.5 is 1280x720 logical, so a request for 1280x800 becomes
    // 1240x640.
    int width = int(std::min<double>(requested.width(), logicalWidth - 40));
    int height = int(std::min<double>(requested.height(), logicalHeight - 80));
    // The floor comes last and wins over the screen: 600 logical pixels of height leave 520,
    // raised to 560. When showing a window, sizesWithin cuts the excess afterwards.
    width = std::max(width, 800);
    height = std::max(height, 560);
    return QSize(width, height);
}

QSize WindowStart::_fitsOnScreen(const QSize& requested)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return fitsOnScreen(requested, std::nullopt, 0);
    const QScreen* first = screens.first();
    const double ratio = first->devicePixelRatio();
    // Qt reports logical geometry; the physical size is that times the ratio.
    const QSize physical = first->geometry().size() * ratio;
    return fitsOnScreen(requested, physical, ratio);
}

std::pair<QSize, std::optional<QSize>> WindowStart::sizesWithin(
    const QSize& fitted, const std::optional<QSize>& minimum, const QSize& available)
{
    // Without a screen the area is empty, and bounding to it would shrink the window to nothing.
    if (available.isEmpty())
        return {fitted, minimum};
    const QSize size = fitted.boundedTo(available);
    // Bounded by the size already cut, so the minimum cannot exceed it: 1100x700 against 1240x640
    // becomes 1100x640.
    return {size, minimum ? std::optional(minimum->boundedTo(size)) : std::nullopt};
}

void WindowStart::_showWindow(QWidget* window, const WindowSpec& spec)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const auto [fitted, minimum] = sizesWithin(_fitsOnScreen(spec.initialSize), spec.minimumSize, available.size());
    window->resize(fitted);
    if (minimum)
        window->setMinimumSize(*minimum);
    window->setWindowTitle(spec.title);
    // Set before maximising, so this centred rectangle is what the window returns to when
    // restored.
    if (screen)
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, fitted, available));
    window->show();
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->activateWindow();
    window->raise();
}

} // namespace app
