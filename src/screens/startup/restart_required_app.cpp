/*
 * Shows a centred icon, message and button, and ends the process when the button is clicked. The
 * click goes through the static exitProcess, which runs a replacement handler if one is set and
 * otherwise leaves with code 0. Texts are read from the locale provider at construction and again
 * on its change signal, so the provider must outlive the widget.
 */
#include "screens/startup/restart_required_app.h"

#include "l10n/locale_provider.h"
#include "widgets/icon_provider.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

namespace screens {
namespace {

// A function-local static is built on first use and shared by its callers through the returned
// reference. An empty function means that no replacement is set.
std::function<void()>& exitOverride()
{
    static std::function<void()> exit;
    return exit;
}

} // namespace

void RestartRequiredApp::setExitForTesting(std::function<void()> exit)
{
    exitOverride() = std::move(exit);
}

void RestartRequiredApp::exitProcess()
{
    // The return matters: a replacement that comes back must not fall through to std::exit.
    if (exitOverride()) {
        exitOverride()();
        return;
    }
    std::exit(0);
}

RestartRequiredApp::RestartRequiredApp(const l10n::LocaleProvider& locale, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_message(new QLabel(this)), m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("restartRequiredApp"));
    auto* icon = new QLabel(this);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("restart_alt"), QColor(Qt::darkGray), 64).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    QFont font = m_message->font();
    font.setPixelSize(16);
    m_message->setFont(font);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    connect(m_button, &QPushButton::clicked, this, &RestartRequiredApp::exitProcess);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(m_message);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &RestartRequiredApp::retranslate);
    retranslate();
}

void RestartRequiredApp::retranslate()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_message->setText(s.restartRequired());
    m_button->setText(s.close());
}

} // namespace screens
