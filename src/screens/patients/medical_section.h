#pragma once

#include "models/app_user.h"
#include "models/patient.h"

#include <QWidget>

class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace screens {

// The medical facts under a patient record's header. For doctors and administrators: a red allergy banner
// when there are allergies, then a card with the chronic conditions and medications as chips and the notes,
// each only when present (nothing at all for a patient without any). For everyone else a lock line saying
// that medical information is for doctors only; the facts themselves are never put on screen.
class MedicalSection : public QWidget {
    Q_OBJECT
public:
    MedicalSection(const l10n::AppStrings& strings, const models::AppUser& user, const models::Patient& patient,
                   QWidget* parent = nullptr);

    // Builds the section again for a changed patient (after an edit).
    void setPatient(const models::Patient& patient);

    bool showsFacts() const { return m_showsFacts; }
    bool hasAllergyBanner() const;
    bool hasCard() const;

private:
    void rebuild(const models::Patient& patient);
    QWidget* chipWrap(const QStringList& texts, const QColor& color, QWidget* parent) const;

    const l10n::AppStrings& m_strings;
    bool m_showsFacts;
    QVBoxLayout* m_column;
    QWidget* m_banner = nullptr;
    QWidget* m_card = nullptr;
};

} // namespace screens
