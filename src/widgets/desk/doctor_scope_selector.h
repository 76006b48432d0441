#pragma once

#include "models/app_user.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace l10n {
class AppStrings;
}

namespace widgets::desk {

// Narrows a desk to one doctor's records. Beside the search field and period button of a desk toolbar:
//
//     scope->setInputs(strings, user, doctors, m_doctorId,
//                      [this](const std::optional<QString>& id) { m_doctorId = id; reload(); });
//
// An administrator gets a drop-down (all doctors first, then each doctor); a doctor sees a chip with his own
// name; anyone else, or a clinic of fewer than two doctors, sees nothing. The role itself decides: full
// reception access does not show it. The page keeps the choice and passes it back.
class DoctorScopeSelector : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::optional<QString>&)>;

    explicit DoctorScopeSelector(QWidget* parent = nullptr);

    void setInputs(const l10n::AppStrings& strings, const models::AppUser& user,
                   const QList<models::AppUser>& doctors, const std::optional<QString>& selectedDoctorId,
                   OnChanged onChanged);

    QComboBox* dropDown() const { return m_combo; } // nullptr unless shown to an administrator
    QLabel* chip() const { return m_chip; } // nullptr unless shown to a doctor

    QSize sizeHint() const override;

private:
    void clear();

    QComboBox* m_combo = nullptr;
    QLabel* m_chip = nullptr;
    OnChanged m_onChanged;
    // What the shown control was made for: a page refreshes on every change of its own, and making the
    // drop-down again (a style sheet, the doctors' names) is most of such a refresh when nothing here changed.
    QStringList m_madeFor;
};

} // namespace widgets::desk
