/*
 * Lays out a centred row of language buttons and keeps their look in step with the locale
 * provider. A click only asks the provider to switch; the provider's changed signal then leads to
 * refresh(), which restyles the whole row, so a switch made elsewhere shows here too.
 */
#include "widgets/language_buttons.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace widgets {

LanguageButtons::LanguageButtons(l10n::LocaleProvider& locale, QWidget* parent) : QWidget(parent), m_locale(locale)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    for (const auto& [code, strings] : l10n::LocaleProvider::supportedLocales()) {
        auto* button = new QPushButton(strings->languageName(), this);
        button->setProperty("variant", QStringLiteral("text"));
        // refresh() reads this property back to tell which button stands for the current language.
        button->setProperty("languageCode", code);
        button->setCursor(Qt::PointingHandCursor);
        // A named copy for the lambda to capture by value, since the structured binding ends with
        // the loop.
        const QString languageCode = code;
        connect(button, &QPushButton::clicked, this, [this, languageCode] { m_locale.setLocale(languageCode); });
        row->addWidget(button);
        m_buttons << button;
    }
    row->addStretch(1);
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &LanguageButtons::refresh);
    // No change has been signalled yet, so the first styling is done by hand.
    refresh();
}

void LanguageButtons::refresh()
{
    for (QPushButton* button : m_buttons) {
        const bool current = button->property("languageCode").toString() == m_locale.languageCode();
        // Four names share the width of the sign-in card: small padding, so none of them is cut.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: %2;"
                                             " padding: 0px 6px; min-width: 0px; }")
                                  .arg((current ? AppColors::primary
                                                : AppColors::mutedText)
                                           .name(QColor::HexArgb),
                                       current ? QStringLiteral("700") : QStringLiteral("400")));
    }
}

} // namespace widgets
