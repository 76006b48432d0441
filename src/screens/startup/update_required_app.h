#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace l10n {
class LocaleProvider;
}

namespace screens {

// The final view of a window whose clinic demands a newer program: the download page and nothing else.
class UpdateRequiredApp : public QWidget {
    Q_OBJECT
public:
    UpdateRequiredApp(const QString& downloadUrl, const l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QPushButton* updateButton() const { return m_button; }

private:
    void retranslate();

    QString m_url;
    const l10n::LocaleProvider& m_locale;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_button;
};

} // namespace screens
