#pragma once
// The warning box that puts a patient's allergies, medications and chronic conditions in front of whoever
// charges dental procedures.

#include "models/patient.h"

#include <QFrame>

class QLabel;
class QScrollArea;

namespace l10n {
class AppStrings;
}

namespace widgets {

class DentalPatientAlerts : public QFrame {
    Q_OBJECT
public:
    DentalPatientAlerts(
        const models::Patient& patient, const l10n::AppStrings& strings, int maxHeight, QWidget* parent = nullptr);

    static bool hasAlerts(const models::Patient& patient);
    // The lines as rich text, in order.
    QStringList lines() const { return m_lines; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    int m_maxHeight = 0;
    QWidget* m_column = nullptr;
    QStringList m_lines;
    QScrollArea* m_scroll = nullptr;
};

} // namespace widgets
