#pragma once

#include "models/queue_entry.h"
#include "screens/queue/current_patient_details.h"

#include <QFrame>
#include <QToolButton>
#include <optional>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace screens {

// The card's square action: an icon above a one-line label, tinted with its colour on a light fill of it.
class CurrentPatientActionButton : public QToolButton {
    Q_OBJECT
public:
    CurrentPatientActionButton(
        const QString& icon, const QString& label, const QColor& color, QWidget* parent = nullptr);
};

// One patient in the doctor's room: initials, name, phone, the in-progress badge, blood type and allergies,
// the visit count, the last note, and the two actions. Built from the queue entry alone until the
// patient's details have been read.
class CurrentPatientCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    // The design's height; a card whose content needs more (allergies and a note in a language with taller
    // letters, a larger text scale) grows to it, and the row of cards with it.
    static constexpr int kHeight = 260;

    CurrentPatientCard(const models::QueueEntry& entry, const std::optional<CurrentPatientDetails>& details,
        const l10n::AppStrings& strings, QWidget* parent = nullptr);

    const models::QueueEntry& entry() const { return m_entry; }
    // The loaded patient's initials, else the first letter of the entry's name, else "?".
    static QString initialsFor(const models::QueueEntry& entry, const std::optional<models::Patient>& patient);
    QToolButton* visitButton() const { return m_visit; }
    QToolButton* completeButton() const { return m_complete; }
    // Lines a person reads on the card, top to bottom.
    QStringList texts() const;

signals:
    void openVisit();
    void complete();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitContent();

    models::QueueEntry m_entry;
    bool m_loaded;
    QToolButton* m_visit;
    QToolButton* m_complete;
};

} // namespace screens
