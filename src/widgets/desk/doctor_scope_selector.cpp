/*
 * Builds either a drop-down of doctors or a name chip, depending on the user's role, and reports
 * the drop-down's choice to the page. setInputs does the work: it compares its inputs with those
 * of the last build, and only on a difference clears the old control and makes a new one. The
 * choice itself is not stored as state here; it comes in with setInputs and goes out through the
 * callback.
 */
#include "widgets/desk/doctor_scope_selector.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace widgets::desk {

DoctorScopeSelector::DoctorScopeSelector(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("doctorScopeSelector"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    hide();
}

QSize DoctorScopeSelector::sizeHint() const
{
    // With nothing to show the hint is 0 x 0, so the bare layout claims no room in a toolbar.
    return (m_combo || m_chip) ? QWidget::sizeHint() : QSize(0, 0);
}

void DoctorScopeSelector::clear()
{
    if (m_combo) {
        m_combo->hide();
        m_combo->deleteLater(); // the drop-down may be reporting the choice that rebuilds it
    }
    // The chip can go at once, as no signal of its own leads here; its destroyed signal takes the
    // badge along.
    delete m_chip;
    m_combo = nullptr;
    m_chip = nullptr;
}

void DoctorScopeSelector::setInputs(const l10n::AppStrings& strings, const models::AppUser& user,
                                    const QList<models::AppUser>& doctors,
                                    const std::optional<QString>& selectedDoctorId, OnChanged onChanged)
{
    // Stored before the comparison below, so a new callback takes effect even when the control is
    // kept.
    m_onChanged = std::move(onChanged);
    // Whatever the built control bakes in belongs in this list, the primary colour included, since
    // the style sheet and the icon hold it as a fixed value. An input left out would not trigger a
    // rebuild.
    QStringList madeFor{strings.allDoctors(), QString::number(int(strings.direction())), user.role,
                        user.displayName, selectedDoctorId.value_or(QString()), AppColors::primary.name()};
    // Tells no choice from a chosen empty id, which value_or turns into the same string.
    madeFor.append(QString::number(int(selectedDoctorId.has_value())));
    for (const models::AppUser& doctor : doctors)
        madeFor << doctor.id << doctor.displayName;
    if (madeFor == m_madeFor)
        return;
    m_madeFor = madeFor;
    clear();
    setLayoutDirection(strings.direction());
    const bool isAdmin = user.role == models::Roles::admin;
    const bool isDoctor = user.role == models::Roles::doctor;
    if (doctors.size() < 2 || (!isAdmin && !isDoctor)) {
        hide();
        updateGeometry();
        return;
    }
    if (isAdmin) {
        m_combo = new QComboBox(this);
        m_combo->setObjectName(QStringLiteral("doctorScopeDropDown"));
        m_combo->setFrame(false);
        m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // A compact toolbar control: no box, no underline, the height of the search field beside it.
        m_combo->setFixedHeight(30);
        m_combo->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; min-height: 0;"
                                              " padding: 0 6px; font-weight: bold; }"));
        // One text of its own: "all" and "doctor" put together read "All Doctor" (and worse in Arabic).
        m_combo->addItem(strings.allDoctors(), QString());
        for (const models::AppUser& doctor : doctors)
            m_combo->addItem(doctor.displayName, doctor.id);
        // An id that names no listed doctor shows the all-doctors item.
        const int shown = m_combo->findData(selectedDoctorId.value_or(QString()));
        // findData gives -1 for an unknown id, raised here to 0. With two doctors listed, the
        // second one's id gives 2, because the all-doctors item comes first.
        m_combo->setCurrentIndex(std::max(0, shown));
        // activated comes from the user's choice and not from setCurrentIndex, so a rebuild by the
        // page does not call the page back.
        connect(m_combo, &QComboBox::activated, this, [this](int index) {
            if (!m_combo || !m_onChanged)
                return;
            const QString id = m_combo->itemData(index).toString();
            // The all-doctors item carries an empty id, which reaches the page as nullopt.
            m_onChanged(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        });
        layout()->addWidget(m_combo);
    } else {
        m_chip = new QLabel(this);
        m_chip->setObjectName(QStringLiteral("doctorScopeChip"));
        m_chip->setText(user.displayName);
        m_chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px;"
                                             " padding: 3px 10px; font-weight: bold; }")
                                  .arg(AppColors::withOpacity(AppColors::primary, 0.12).name(QColor::HexArgb),
                                       AppColors::primary.name()));
        auto* badge = new QLabel(this);
        badge->setObjectName(QStringLiteral("doctorScopeBadge"));
        badge->setPixmap(IconProvider::icon(QStringLiteral("badge"), AppColors::primary, 16).pixmap(16, 16));
        layout()->addWidget(badge);
        layout()->addWidget(m_chip);
        // No member points to the badge, so clear() cannot delete it directly; it follows the
        // chip.
        connect(m_chip, &QObject::destroyed, badge, &QObject::deleteLater);
    }
    show();
    updateGeometry();
}

} // namespace widgets::desk
