#pragma once

#include <QCoroTask>
#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QStackedLayout;

namespace l10n {
class AppStrings;
}

namespace screens::record {

// The sections a printed visit summary holds.
struct VisitPrintOptions {
    bool includeNotes = true;
    bool includeDiagnosis = false;
    bool includeVitals = false;
    bool includeLabTests = false;
};

// The sections to print, then printing. Only the sections the visit has are offered; while the print runs
// the dialog shows a progress ring and no buttons. A failure keeps the dialog open with its buttons back.
class VisitPrintDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the print with the options chosen; throws on failure.
    using Print = std::function<QCoro::Task<void>(VisitPrintOptions)>;

    VisitPrintDialog(VisitPrintOptions initial, bool offerDiagnosis, bool offerVitals, bool offerLabTests,
                     Print print, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    VisitPrintOptions options() const;
    bool isBusy() const { return m_busy; }
    QCheckBox* notesBox() const { return m_notes; }
    QCheckBox* diagnosisBox() const { return m_diagnosis; }
    QCheckBox* vitalsBox() const { return m_vitals; }
    QCheckBox* labTestsBox() const { return m_labTests; }
    QPushButton* printButton() const { return m_print; }

    QCoro::Task<void> runPrint();

private:
    void setBusy(bool busy);

    Print m_runPrint;
    const l10n::AppStrings& m_strings;
    bool m_busy = false;
    QCheckBox* m_notes;
    QCheckBox* m_diagnosis;
    QCheckBox* m_vitals;
    QCheckBox* m_labTests;
    QPushButton* m_cancel;
    QPushButton* m_print;
    QStackedLayout* m_body;
    QWidget* m_boxes;
    QWidget* m_progress;
};

} // namespace screens::record
