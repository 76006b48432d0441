/*
 * Declares the lab's clinic list screen, whose four outside operations are passed in as functions,
 * so the list logic does not depend on where clinics come from or how the user is asked.
 */
#pragma once

#include "models/app_user.h"
#include "models/lab_clinic.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
}

namespace screens {

// The clinics the lab works for: its own first, then each connected one, which can be unlinked; a further
// clinic is connected with its code and the lab login it made.
class LabClinicsScreen : public QWidget {
    Q_OBJECT
public:
    // Functions left empty are replaced with the real ones in the constructor.
    struct Actions {
        std::function<QCoro::Task<QList<models::LabClinic>>(models::AppUser user)> loadClinics;
        std::function<std::optional<models::LabClinic>(QWidget* parent, const l10n::AppStrings& strings)> addClinic;
        // True lets the removal go ahead.
        std::function<bool(QWidget* parent, const l10n::AppStrings& strings, const models::LabClinic& clinic)> confirmRemove;
        std::function<QCoro::Task<void>(QString code)> removeClinic;
    };

    LabClinicsScreen(models::AppUser user, const l10n::LocaleProvider& locale, Actions actions = {},
                     QWidget* parent = nullptr);

    QCoro::Task<void> load();
    void addClinic();
    QCoro::Task<void> removeClinic(QString code);

    bool isLoading() const { return m_loading; }
    const QList<models::LabClinic>& shownClinics() const { return m_clinics; }
    QList<QWidget*> cards() const { return m_cards; }
    QPushButton* addButton() const { return m_add; }

signals:
    // Emitted when load() has finished, also when fetching the clinics failed.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTexts();
    void showList();
    QWidget* cardFor(const models::LabClinic& clinic);

    models::AppUser m_user;
    // Kept by reference, so the provider must outlive the screen.
    const l10n::LocaleProvider& m_locale;
    Actions m_actions;
    QList<models::LabClinic> m_clinics;
    // While this is true showList() builds no cards; load() clears it.
    bool m_loading = true;
    QBoxLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_hint = nullptr;
    QStackedWidget* m_stack = nullptr;
    QVBoxLayout* m_list = nullptr;
    // The cards now on show, in the order of m_clinics; the widgets belong to the list's body.
    QList<QWidget*> m_cards;
};

} // namespace screens
