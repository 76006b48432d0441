#pragma once

#include "l10n/app_strings.h"

#include <QObject>
#include <QString>
#include <utility>
#include <vector>

namespace l10n {

// The interface language of one window: its language code and that language's catalogue. Screens that
// follow it rebuild on changed(). The choice is saved on this computer and read by every window at its start;
// windows already running keep their language until they start again.
class LocaleProvider : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "orvane_locale";
    static constexpr const char* kDefaultCode = "ar";

    using SupportedLocales = std::vector<std::pair<QString, const AppStrings*>>;

    // Created with the Arabic catalogue; nothing is read.
    explicit LocaleProvider(QObject* parent = nullptr);

    // One process-wide ordered list, made once: "ku", "ckb", "ar", "en". This order is the order of the
    // language buttons and of the languages of composed patient messages.
    static const SupportedLocales& supportedLocales();
    // The catalogue of a supported code, or nullptr.
    static const AppStrings* catalogueFor(const QString& code);

    // Switches to the saved language when the store holds a supported code; anything else is ignored.
    void loadSavedLocale();
    // An unsupported code or the current one changes nothing; otherwise switches, notifies, then saves.
    void setLocale(const QString& code);

    QString languageCode() const { return m_code; }
    const AppStrings& strings() const { return *m_strings; }
    Qt::LayoutDirection textDirection() const { return m_strings->direction(); }

signals:
    void changed();

private:
    bool switchTo(const QString& code);

    QString m_code;
    const AppStrings* m_strings;
};

} // namespace l10n
