/*
 * Shows a title, a message and one button that opens the stored download address in the browser.
 * The address is checked when the button is clicked, not at construction, and a click does nothing
 * if the check fails. Texts are set by retranslate, both at construction and on the locale
 * provider's change signal, so the provider must outlive the widget.
 */
#include "screens/startup/update_required_app.h"

#include "branding/brand.h"
#include "l10n/locale_provider.h"
#include "platform/system/url_opener.h"
#include "widgets/icon_provider.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace screens {

UpdateRequiredApp::UpdateRequiredApp(const QString& downloadUrl, const l10n::LocaleProvider& locale, QWidget* parent)
    : QWidget(parent), m_url(downloadUrl), m_locale(locale), m_title(new QLabel(this)), m_message(new QLabel(this)),
      m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("updateRequiredApp"));
    auto* icon = new QLabel(this);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("system_update"), QColor(Qt::darkGray), 64).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    QFont messageFont = m_message->font();
    messageFont.setPixelSize(15);
    m_message->setFont(messageFont);
    for (QLabel* label : {m_title, m_message}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    m_button->setIcon(widgets::IconProvider::icon(QStringLiteral("open_in_new"), QColor(Qt::white), 20));
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Only an address that parses as a complete link goes to the browser.
        const QUrl url(m_url, QUrl::StrictMode);
        // StrictMode refuses malformed input that the default tolerant mode would try to repair.
        // The scheme needs its own test because a relative reference such as "download/page" is a
        // valid QUrl without one.
        if (url.isValid() && !url.scheme().isEmpty())
            platform::UrlOpener::open(url);
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &UpdateRequiredApp::retranslate);
    // The labels and the button are created without text, so this first call is what fills them.
    retranslate();
}

void UpdateRequiredApp::retranslate()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_title->setText(s.updateRequiredTitle());
    m_message->setText(Brand::inText(s.updateRequiredMessage(), s));
    m_button->setText(s.updateNow());
}

} // namespace screens
