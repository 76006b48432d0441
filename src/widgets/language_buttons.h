#pragma once

#include <QWidget>

class QPushButton;

namespace l10n {
class LocaleProvider;
}

namespace widgets {

// One text button per interface language, in the supported order, each labelled with that language's own
// name: the current one bold in the primary colour, the others dimmed. Pressing one switches the language.
class LanguageButtons : public QWidget {
    Q_OBJECT
public:
    explicit LanguageButtons(l10n::LocaleProvider& locale, QWidget* parent = nullptr);

    QList<QPushButton*> buttons() const { return m_buttons; }

private:
    void refresh();

    l10n::LocaleProvider& m_locale;
    QList<QPushButton*> m_buttons;
};

} // namespace widgets
