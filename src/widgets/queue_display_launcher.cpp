/*
 * Shows a button that opens the queue display in a window process of its own, but only while the
 * display settings have it enabled. The constructor builds the button hidden, in a compact icon
 * form or a wide labelled one. The first show event subscribes to the settings stream, and every
 * update from it goes through applySettings, which reveals or collapses the launcher. A click
 * starts the process through the replaceable starter if one is set, otherwise through the
 * platform, and a failed start ends in an error message.
 */
#include "widgets/queue_display_launcher.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/display_settings.h"
#include "platform/cloud/document_ref.h"
#include "platform/system/window_process.h"
#include "services/queue/display_service.h"
#include "widgets/icon_provider.h"
#include "widgets/row_button.h"
#include "widgets/message_bar.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace widgets {
namespace {

// One starter shared by all launchers in the process. It is empty by default, which
// _openQueueWindow reads as "use the platform".
QueueDisplayLauncher::WindowStarter& windowStarter()
{
    static QueueDisplayLauncher::WindowStarter starter;
    return starter;
}

} // namespace

QueueDisplayLauncher::QueueDisplayLauncher(cloud::Database database, const l10n::AppStrings& strings, bool compact,
                                           QWidget* parent)
    : QFrame(parent), m_database(std::move(database)), m_button(compact ? new QToolButton(this) : new RowButton(this)),
      m_strings(strings)
{
    const QString label = strings.openQueueWindow();
    setObjectName(QStringLiteral("queueDisplayLauncher"));
    const QColor secondary = AppColors::secondary;
    m_button->setObjectName(QStringLiteral("queueDisplayLauncherButton"));
    m_button->setIcon(IconProvider::icon(QStringLiteral("monitor"), secondary, 22));
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::PointingHandCursor);
    if (compact) {
        m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_button->setFixedSize(42, 42);
        m_button->setToolTip(label);
    } else {
        m_button->setText(label);
        m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The larger text sizes put the label on two lines rather than cutting it.
        static_cast<RowButton*>(m_button)->setWrapsLabel(true);
        m_button->setMinimumHeight(44);
        setStyleSheet(
            QStringLiteral("#queueDisplayLauncher { background: %1; border: 1px solid %2; border-radius: 10px; }"
                           "#queueDisplayLauncherButton { color: %3; border: none; text-align: left; }"
                           "#queueDisplayLauncherButton:focus { border: 2px solid %2; }")
                .arg(AppColors::withOpacity(secondary, 0.12).name(QColor::HexArgb), secondary.name(),
                    AppColors::onPrimary.name()));
    }
    m_button->setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 0 : 8, 0, compact ? 0 : 8, 0);
    // The wide button takes the stretch and fills the row; the compact one keeps its 42 pixel
    // square and is centred.
    row->addWidget(m_button, compact ? 0 : 1, compact ? Qt::AlignHCenter : Qt::Alignment());
    connect(m_button, &QToolButton::clicked, this, &QueueDisplayLauncher::_openQueueWindow);
    // Nothing until the first settings arrive.
    m_button->setVisible(false);
    setFrameShape(QFrame::NoFrame);
}

QueueDisplayLauncher::~QueueDisplayLauncher() = default;

void QueueDisplayLauncher::setWindowStarterForTesting(WindowStarter starter)
{
    windowStarter() = std::move(starter);
}

void QueueDisplayLauncher::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Show events repeat whenever the widget is hidden and shown again, so an existing
    // subscription is kept rather than doubled. Without a valid database there is no stream, and
    // the button stays hidden.
    if (m_subscription || !m_database.isValid())
        return;
    m_subscription = services::DisplayService(m_database).watch().listen(
        [this](const models::DisplaySettings& settings) { applySettings(settings.enabled); },
        [](const cloud::CloudError& error) {
            // A stream error is only logged; the button keeps the state from the last settings
            // received.
            qDebug().noquote() << "[sidebar] display settings stream failed:" << error.what();
        });
}

void QueueDisplayLauncher::applySettings(bool enabled)
{
    m_enabled = enabled;
    m_button->setVisible(enabled);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_NoSystemBackground, !enabled);
    // The frame itself is not hidden, only squeezed to zero height, and the next enabled update
    // lifts the limit again with QWIDGETSIZE_MAX.
    setMaximumHeight(enabled ? QWIDGETSIZE_MAX : 0);
}

void QueueDisplayLauncher::_openQueueWindow()
{
    const QString argument = QStringLiteral("queue_display");
    const bool started = windowStarter() ? windowStarter()(argument) : platform::WindowProcess::start(argument);
    if (started)
        return;
    qDebug().noquote() << "Failed to open queue window: " + QStringLiteral("the window process did not start");
    MessageBar::showError(this, m_strings.somethingWentWrong());
}

} // namespace widgets
