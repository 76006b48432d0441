#pragma once

#include <QDialog>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace screens {

// Asked before a settings page with changes not saved is left: save them and go, go without them, or stay.
// Closing it any other way (Escape, the window's close) stays.
class LeaveSettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { save, discard, stay };

    explicit LeaveSettingsDialog(const l10n::AppStrings& s, QWidget* parent = nullptr);

    QPushButton* stayButton() const { return m_stay; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* saveButton() const { return m_save; }
    Choice choice() const { return m_choice; }

    // Shows the question modally and answers the choice.
    static Choice ask(QWidget* parent, const l10n::AppStrings& s);

private:
    QPushButton* m_stay;
    QPushButton* m_discard;
    QPushButton* m_save;
    Choice m_choice = Choice::stay;
};

} // namespace screens
