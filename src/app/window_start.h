#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <utility>

class QWidget;

namespace l10n {
class AppStrings;
}

namespace app {

enum class WindowKind { Main, QueueDisplay, VisitWorkspace };

// What a window process is, decided from its launch argument.
struct WindowSpec {
    WindowKind kind = WindowKind::Main;
    QSize initialSize;
    std::optional<QSize> minimumSize;
    QString title;
};

// The ids a visit window starts with. Launch values are outside input: only non-empty texts without "/"
// are kept as ids (they become document paths later); anything else counts as absent.
struct VisitLaunch {
    QString patientId;
    QString patientName;
    QString doctorId;
    std::optional<QString> queueEntryId;
};

class WindowStart {
public:
    static constexpr const char* kQueueDisplayArgument = "queue_display";
    static constexpr const char* kVisitPrefix = "visit_workspace:";

    static WindowKind kindFor(const QString& launchArgument);
    static WindowSpec specFor(WindowKind kind);
    // The window's title in the interface language (the WindowSpec's title is what shows before it is known).
    static QString titleFor(WindowKind kind, const l10n::AppStrings& strings);

    // The decoded JSON object, or an empty map when the text is not a JSON object.
    static QVariantMap _parseVisitArgs(const QString& text);
    static VisitLaunch visitLaunchFrom(const QString& launchArgument);

    // Shrinks a size to the first display; unchanged when there is no display.
    static QSize _fitsOnScreen(const QSize& requested);
    // The same rule for a given display (physical size and device-pixel ratio), for tests.
    static QSize fitsOnScreen(const QSize& requested, std::optional<QSize> physicalScreen, double devicePixelRatio);

    // The size and minimum size a window takes on a screen with that available area: the fitted size, and
    // neither of them larger than the area (a minimum larger than the screen would push the window over
    // its edges).
    static std::pair<QSize, std::optional<QSize>> sizesWithin(
        const QSize& fitted, const std::optional<QSize>& minimum, const QSize& available);

    // Sizes, centres, titles and shows the window maximised with the focus.
    static void _showWindow(QWidget* window, const WindowSpec& spec);
};

} // namespace app
