/*
 * A dialog that holds a working copy of one tooth's status and surfaces, apart from the record it
 * was opened with. chooseStatus and toggleSurface change that copy and bring the controls in line;
 * result() stays empty until Save or Clear fills it. showToothEditor opens the sheet for one tooth
 * and returns that result.
 */
#pragma once
// Editing one tooth: its status, the surfaces a caries or filling sits on, and a note.

#include "models/tooth_chart.h"
#include "widgets/bottom_sheet.h"

#include <optional>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

class DentalToothIllustration;

class ToothEditorSheet : public BottomSheet {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 360;

    ToothEditorSheet(
        const l10n::AppStrings& strings, int tooth, const models::ToothRecord& record, QWidget* parent = nullptr);

    void chooseStatus(models::ToothStatus status);
    void toggleSurface(models::ToothSurface surface);

    models::ToothStatus status() const { return m_status; }
    QList<models::ToothSurface> surfaces() const { return m_surfaces; }
    // The lookup uses the enum's value as list index and gives null when the list has no such
    // entry.
    QPushButton* statusChip(models::ToothStatus status) const;
    QPushButton* surfaceChip(models::ToothSurface surface) const;
    QWidget* surfacesSection() const { return m_surfacesSection; }
    QPlainTextEdit* noteField() const { return m_note; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Null outside the dental edition.
    DentalToothIllustration* illustration() const { return m_illustration; }

    // Save: the edited record stamped now; Clear tooth: the empty record; otherwise none.
    std::optional<models::ToothRecord> result() const { return m_result; }

private:
    void refresh();

    int m_tooth;
    models::ToothStatus m_status;
    // In the order they were marked; emptied when a status without surfaces is chosen.
    QList<models::ToothSurface> m_surfaces;
    // Filled once in the constructor; the position equals the status's enum value.
    QList<QPushButton*> m_statusChips;
    QList<QPushButton*> m_surfaceChips;
    QWidget* m_surfacesSection;
    QPlainTextEdit* m_note;
    QPushButton* m_clear;
    QPushButton* m_cancel;
    QPushButton* m_save;
    DentalToothIllustration* m_illustration = nullptr;
    std::optional<models::ToothRecord> m_result;
};

std::optional<models::ToothRecord> showToothEditor(
    QWidget* context, const l10n::AppStrings& strings, int tooth, const models::ToothRecord& record);

} // namespace widgets
