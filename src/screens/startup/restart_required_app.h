#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace l10n {
class LocaleProvider;
}

namespace screens {

// The final view of a window whose cloud client is bound to another clinic: asks for a restart and offers
// a button that ends the process.
class RestartRequiredApp : public QWidget {
    Q_OBJECT
public:
    explicit RestartRequiredApp(const l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_button; }

    // Ends the process with exit code 0; tests replace it.
    static void setExitForTesting(std::function<void()> exit);
    static void exitProcess();

private:
    void retranslate();

    const l10n::LocaleProvider& m_locale;
    QLabel* m_message;
    QPushButton* m_button;
};

} // namespace screens
