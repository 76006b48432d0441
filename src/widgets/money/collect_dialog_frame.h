#pragma once

#include "branding/app_colors.h"

#include <QColor>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// What the two collect dialogs share: the title, the patient's name, an amount field with the currency as
// suffix and a note under it, and Cancel / Collect (green, payments icon). Collect, and Enter in the field,
// act only while the typed amount is above 0; every keystroke refreshes the note and the button, and a text the
// amount field refuses shows why in the note.
class CollectDialogFrame : public QDialog {
    Q_OBJECT
public:
    QLineEdit* amountEdit() const { return m_amount; }
    QLabel* noteLabel() const { return m_note; }
    QPushButton* collectButton() const { return m_collect; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The typed amount (0 when the field refuses the text).
    double value() const;

    static constexpr QRgb kCollectGreen = AppColors::kSuccessInk;

protected:
    CollectDialogFrame(const l10n::AppStrings& strings, const QString& currency, const QString& patientName,
                       QWidget* parent);

    // Content goes between the patient's name and the amount field, or after the field.
    void addAboveField(QWidget* widget);
    void addBelowField(QWidget* widget);
    void setNote(const QString& note);
    // Called after every change of the amount; the frame has already enabled or disabled Collect.
    virtual void amountChanged() {}
    // Collect was pressed with an amount above 0.
    virtual void collectPressed() = 0;
    // Sizes the dialog to its content after a change, within its window: taller content scrolls.
    void fitContent();
    // A divider line for the content.
    QWidget* divider();

    const QString m_currency;

private:
    void refresh();
    void tryCollect();

    const l10n::AppStrings& m_strings;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_above;
    QVBoxLayout* m_below;
    QLineEdit* m_amount;
    QLabel* m_note;
    QPushButton* m_cancel;
    QPushButton* m_collect;
};

} // namespace widgets
